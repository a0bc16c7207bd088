import { endpoint, type QueryKey } from "../api/query";
import type { LaunchOutcome, ProfileChoice } from "../api/types";
import { libraryApi } from "../state/libraryApi";
import { gameApi } from "./gameApi";

// The game pages' query keys. A key names what was read, so a change
// refreshes every screen showing it, and a prefix covers all its variants.
export const gameKeys = {
  launchOptions: (appId: string, profileId: string | null): QueryKey => ["game", "launchOptions", appId, profileId],
  launchPreview: (appId: string, profileId: string): QueryKey => ["game", "launchPreview", appId, profileId],
  launchProfiles: (appId: string): QueryKey => ["game", "launchProfiles", appId],
  installedApps: ["game", "installedApps"],
  selectedBranch: (gameId: string): QueryKey => ["game", "selectedBranch", gameId],
  branches: (gameId: string): QueryKey => ["game", "branches", gameId],
  customGames: ["game", "customGames"],
} as const satisfies Record<string, QueryKey | ((...args: never[]) => QueryKey)>;

export interface ProfileChoices {
  appId: string;
  profiles: ProfileChoice[];
  // The saved mode when it is still offered, else the first one.
  chosen: string | null;
}

async function loadProfileChoices(appId: string): Promise<ProfileChoices> {
  const profiles = await gameApi.launchProfiles(appId);
  const saved = await gameApi.getSelectedProfile(appId).catch(() => null);
  return { appId, profiles, chosen: profiles.some((p) => p.id === saved) ? saved : (profiles[0]?.id ?? null) };
}

// Each read of the game pages, its key with its loader.
export const gameQueries = {
  // Not loaded without a mode (the caller keeps it disabled).
  launchOptions: (appId: string, profileId: string | null) =>
    endpoint(gameKeys.launchOptions(appId, profileId), () => gameApi.getLaunchOptions(appId, profileId ?? "")),
  // The dry run of the mode shown (`shown`), read with the mode chosen now.
  launchPreview: (appId: string, shown: string, chosen: string | null) =>
    endpoint(gameKeys.launchPreview(appId, shown), async (): Promise<LaunchOutcome | "unavailable"> =>
      gameApi.dryRun(appId, { profile_id: chosen, extra_args: [] }).catch(() => "unavailable" as const),
    ),
  // With `jobRunning`, a job's start and end are each a new load.
  launchProfiles: (appId: string, jobRunning?: boolean) =>
    endpoint(jobRunning === undefined ? gameKeys.launchProfiles(appId) : [...gameKeys.launchProfiles(appId), jobRunning], () =>
      loadProfileChoices(appId),
    ),
  installedApps: endpoint(gameKeys.installedApps, () => libraryApi.listApps()),
  selectedBranch: (gameId: string) => endpoint(gameKeys.selectedBranch(gameId), () => gameApi.getSelectedBranch(gameId)),
  branches: (gameId: string) => endpoint(gameKeys.branches(gameId), () => gameApi.listBranches(gameId)),
  customGames: endpoint(gameKeys.customGames, () => gameApi.listCustomGames()),
};
