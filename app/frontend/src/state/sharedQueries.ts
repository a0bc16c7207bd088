// What the shared layer loads for more than one feature: their query keys
// and queries. Every screen that shows part of the settings record or the
// app config reads it through the same key (one load however many show it).
import { endpoint, useQuery, type Query, type QueryKey } from "../api/query";
import type { SettingsView } from "../api/types";
import { accountApi } from "./accountApi";
import { libraryApi } from "./libraryApi";

export const sharedKeys = {
  settings: ["shared", "settings"],
  config: ["shared", "config"],
  runningGames: (gameIds: readonly string[]): QueryKey => ["shared", "runningGames", ...gameIds],
} as const satisfies Record<string, QueryKey | ((...args: never[]) => QueryKey)>;

export const sharedQueries = {
  settings: endpoint(sharedKeys.settings, () => libraryApi.getSettings()),
  config: endpoint(sharedKeys.config, () =>
    accountApi.getConfig().catch((e: unknown) => {
      console.warn("get_config failed", e);
      throw e;
    }),
  ),
  // Which of the games run; `asked` is the caller's count of what it heard
  // of launches and exits when the poll started, so a later word wins.
  runningGames: (gameIds: readonly string[], askedNow: () => number) =>
    endpoint(sharedKeys.runningGames(gameIds), async () => {
      const asked = askedNow();
      return { ids: gameIds.length === 0 ? [] : await libraryApi.runningGames([...gameIds]), asked };
    }),
};

export function useSettingsRecord(): Query<SettingsView> {
  return useQuery(sharedQueries.settings);
}
