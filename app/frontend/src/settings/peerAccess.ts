// How the connected-apps card names programs and projects and dates their access.
import type { AccessGrant, AllowedProject } from "./settingsTypes";
import { sameProjectPath } from "./projectPathKey";
import { shownIdentity } from "../ui/shownName";

// An allowed project lasts this long when the back end gives no expiry.
export const ALLOWED_PROJECT_LIFETIME_SECS = 2_592_000;

const knownPrograms: Record<string, string> = { "tolmek-sdk": "Tolmek SDK" };

const withoutExe = (name: string) => name.replace(/\.exe$/i, "");

// Named by the program's file; a known name it gives is marked as its own claim.
export function programLabel(imageName: string | null | undefined, clientName?: string | null): string {
  const image = imageName ? shownIdentity(withoutExe(imageName)) : "";
  const known = clientName ? knownPrograms[clientName] : undefined;
  if (known) return image ? `${image} (says it is ${known})` : `Program that says it is ${known}`;
  return image || "Program";
}

export const lastSegment = (path: string) =>
  shownIdentity(
    path
      .split("/")
      .filter((p) => p !== "")
      .pop() ?? path,
  );

export const projectExpiry = (p: AllowedProject) => p.expiresAt ?? p.addedAt + ALLOWED_PROJECT_LIFETIME_SECS;

// The project's standing grants: those whose project path is the project's.
export const standingGrantsOf = (project: AllowedProject, granted: AccessGrant[]) =>
  granted.filter((g) => g.standing && g.projectPath != null && sameProjectPath(g.projectPath, project.projectPath));

export const formatUnixDate = (secs: number) =>
  new Date(secs * 1000).toLocaleString(undefined, { dateStyle: "medium", timeStyle: "short" });

export const grantKey = (g: AccessGrant) => `${g.identity.pid}-${g.identity.startedAt}`;
export const projectKey = (p: AllowedProject) => `project:${p.projectPath}`;
