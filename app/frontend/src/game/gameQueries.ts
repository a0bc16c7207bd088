import type { QueryKey } from "../api/query";

// The game pages' query keys. A key names what was read, so a change
// refreshes every screen showing it, and a prefix covers all its variants.
export const gameKeys = {
  launchOptions: (appId: string, profileId: string | null): QueryKey => ["game", "launchOptions", appId, profileId],
  launchPreview: (appId: string, profileId: string): QueryKey => ["game", "launchPreview", appId, profileId],
  launchProfiles: (appId: string): QueryKey => ["game", "launchProfiles", appId],
  installedApps: ["game", "installedApps"],
  selectedBranch: (gameId: string): QueryKey => ["game", "selectedBranch", gameId],
  branches: (gameId: string): QueryKey => ["game", "branches", gameId],
} as const satisfies Record<string, QueryKey | ((...args: never[]) => QueryKey)>;
