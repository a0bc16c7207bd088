// What the shared layer loads for more than one feature: their query keys,
// and the settings record every screen that shows part of it reads through
// the same key (one load however many show it).
import { launcherApi } from "../api/launcherApi";
import { useQuery, type Query, type QueryKey } from "../api/query";
import type { SettingsView } from "../api/types";

export const sharedKeys = {
  settings: ["shared", "settings"],
  runningGames: (gameIds: readonly string[]): QueryKey => ["shared", "runningGames", ...gameIds],
} as const satisfies Record<string, QueryKey | ((...args: never[]) => QueryKey)>;

export const loadSettings = (): Promise<SettingsView> => launcherApi.getSettings();

export function useSettingsRecord(): Query<SettingsView> {
  return useQuery(sharedKeys.settings, loadSettings);
}
