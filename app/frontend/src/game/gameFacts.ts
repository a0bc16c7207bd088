// What the game page reads from the selected game's update status.
import type { LibraryGame, UpdateCheck } from "../api/types";

export interface GameFacts {
  upToDate: boolean;
  installedWithUpdate: boolean;
  rollBack: boolean;
  notInstalled: boolean;
  unfinishedInstall: boolean;
  custom: boolean;
  installed: boolean;
  shownVersion: string | null;
}

export function gameFacts(status: UpdateCheck | null, entry: LibraryGame | null): GameFacts {
  const available = status?.kind === "available" ? status : null;
  const upToDate = status?.kind === "up_to_date";
  const installedWithUpdate = available !== null && available.installed_version !== null;
  const notInstalled = available !== null && available.installed_version === null;
  const custom = status?.kind === "custom";
  let shownVersion: string | null = null;
  if (status?.kind === "up_to_date") shownVersion = status.version;
  // Nothing installed has no version yet: the offered one is not this game's.
  else if (available) shownVersion = available.installed_version;
  if (shownVersion === null && entry?.installed_only) shownVersion = entry.installed_version ?? null;
  return {
    upToDate,
    installedWithUpdate,
    rollBack: installedWithUpdate && available?.older === true,
    notInstalled,
    unfinishedInstall: notInstalled && available?.files_present === true,
    custom,
    installed: upToDate || installedWithUpdate || custom,
    shownVersion,
  };
}

// The name the page's texts use.
export const gameNameOf = (entry: LibraryGame | null | undefined): string => entry?.display_name || "this game";

const verbs = { verify: "Verifying", install: "Installing", rollback: "Rolling back", update: "Updating" } as const;

export const jobVerb = (mode: string): string => verbs[mode as keyof typeof verbs] ?? verbs.update;
