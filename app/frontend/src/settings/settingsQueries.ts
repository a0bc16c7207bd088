import type { QueryKey } from "../api/query";

// The settings view's query keys (the settings record itself is shared:
// state/sharedQueries). A key names what was read, so a change refreshes
// every screen showing it, and a prefix covers all its variants.
export const settingsKeys = {
  config: ["settings", "config"],
  autostart: ["settings", "autostart"],
  customGames: ["settings", "customGames"],
  peerAccess: ["settings", "peerAccess"],
  sessionChannel: ["settings", "sessionChannel"],
  licenses: ["settings", "licenses"],
  apiKeys: ["settings", "apiKeys"],
  apiKeysCli: ["settings", "apiKeys", "cli"],
} as const satisfies Record<string, QueryKey | ((...args: never[]) => QueryKey)>;
