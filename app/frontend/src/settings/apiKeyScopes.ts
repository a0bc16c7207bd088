import type { Profile } from "../api/types";

export const scopeLabels: Record<string, string> = { kpm_read: "Read packages", kpm_publish: "Publish packages" };

const creatorTags = ["studio", "member", "tk:creator", "tk:admin"];

// The package scopes, for staff and creators only; the service's launcher
// scopes are listed on keys but never offered.
export function offeredScopes(profile: Pick<Profile, "tags" | "staff"> | null): string[] {
  const tags = Array.isArray(profile?.tags) ? (profile.tags as unknown[]).filter((t): t is string => typeof t === "string") : [];
  const allowed = !!profile?.staff || tags.includes("staff") || tags.some((t) => creatorTags.includes(t));
  return allowed ? ["kpm_read", "kpm_publish"] : [];
}

export const expiryChoices = [
  { id: "30", label: "30 days" },
  { id: "90", label: "90 days" },
  { id: "365", label: "1 year" },
  { id: "never", label: "Never" },
] as const;

export type ExpiryChoice = (typeof expiryChoices)[number]["id"];

export const expiresAt = (choice: ExpiryChoice, now: number): string | null =>
  choice === "never" ? null : new Date(now + Number(choice) * 86_400_000).toISOString();

// The local date of a key's date text; "-" when empty, the text itself when unreadable.
export function keyDate(text: string | null | undefined): string {
  if (!text) return "-";
  const t = Date.parse(text);
  return Number.isNaN(t) ? text : new Date(t).toLocaleDateString();
}
