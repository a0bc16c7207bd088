// What a downloads row says about a game: its description, tag and button,
// by the first rule that applies.
import { isLocalEntry } from "../state/localLibrary";
import type { InstalledAppView, LibraryGame, UpdateCheck } from "../api/types";
import type { UnitSystem } from "../api/units";
import { formatBytes } from "../api/units";
import type { TagVariant } from "../ui/tag";
import { updateCheckFailure } from "../api/serviceError";
import { jobFailedText } from "../state/jobStall";
import type { UpdateMode } from "../state/progress";

export type RowButton = "install" | "update" | "rollback" | "retry" | null;

export interface RowState {
  description: string;
  tag: { variant: TagVariant; text: string } | null;
  // A spinner in place of the tag: the first check is on its way.
  checkingTag: boolean;
  button: RowButton;
}

const joined = (...parts: (string | null | undefined | false)[]) => parts.filter((p): p is string => !!p).join(" · ");

export function installedVersionOf(game: LibraryGame, status: UpdateCheck | undefined, app: InstalledAppView | undefined): string | null {
  if (status?.kind === "available" && status.installed_version) return status.installed_version;
  if (status?.kind === "up_to_date") return status.version;
  return app?.installed_version ?? game.installed_version ?? null;
}

export function sizeOnDisk(app: InstalledAppView | undefined, system: UnitSystem): string | null {
  return app && app.exists && app.size_bytes != null ? `${formatBytes(app.size_bytes, system)} on disk` : null;
}

// The row of a game whose last job failed says why, with the button its
// status gives (the next attempt).
export function rowState(
  game: LibraryGame,
  status: UpdateCheck | undefined,
  app: InstalledAppView | undefined,
  checking: boolean,
  system: UnitSystem,
  failure: string | null = null,
  failureMode?: UpdateMode,
): RowState {
  const state = statusRow(game, status, app, checking, system);
  if (!failure) return state;
  const text = jobFailedText(failureMode, failure);
  return { ...state, description: text, tag: { variant: "attention", text: text.slice(0, text.indexOf(":")) }, checkingTag: false };
}

function statusRow(
  game: LibraryGame,
  status: UpdateCheck | undefined,
  app: InstalledAppView | undefined,
  checking: boolean,
  system: UnitSystem,
): RowState {
  const version = installedVersionOf(game, status, app);
  const size = sizeOnDisk(app, system);
  const installed = version ? `Installed ${version}` : null;
  const none = { checkingTag: false };
  if (game.custom || status?.kind === "custom")
    return {
      ...none,
      description: "Added game · not downloaded or updated by the launcher",
      tag: { variant: "neutral", text: "Added" },
      button: null,
    };
  if (game.installed_only)
    return {
      ...none,
      description: joined(installed, size, isLocalEntry(game) ? "on this computer" : "not in your library on this server"),
      tag: { variant: "neutral", text: "Installed" },
      button: null,
    };
  if (!status) {
    const known = joined(installed, size);
    // A game that is not installed is checked only when asked or shown:
    // Install checks it first.
    if (!known && !checking && !app?.exists && !game.installed_version)
      return { ...none, description: "Not installed", tag: { variant: "neutral", text: "Not installed" }, button: "install" };
    return { description: known || "Checking…", tag: null, checkingTag: checking, button: null };
  }
  switch (status.kind) {
    case "available": {
      const download = status.download_size_bytes != null ? `${formatBytes(status.download_size_bytes, system)} download` : null;
      if (!status.installed_version)
        return {
          ...none,
          description: joined(`${status.available_version} available`, download),
          tag: { variant: "neutral", text: "Not installed" },
          button: "install",
        };
      return {
        ...none,
        description: joined(`${status.installed_version} → ${status.available_version}`, download, size),
        tag: { variant: "attention", text: status.older ? "Older version on channel" : "Update available" },
        button: status.older ? "rollback" : "update",
      };
    }
    case "up_to_date":
      return { ...none, description: joined(installed, size), tag: { variant: "info", text: "Up to date" }, button: null };
    case "not_signed_in":
      return { ...none, description: joined(installed, size, "sign in to check for updates"), tag: null, button: null };
    case "error":
      return {
        ...none,
        description: `Update check failed: ${updateCheckFailure(status.message).text}`,
        tag: { variant: "attention", text: "Check failed" },
        button: "retry",
      };
    default:
      return { ...none, description: joined(installed, size), tag: null, button: null };
  }
}
