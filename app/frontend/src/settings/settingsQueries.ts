import { invokeCommand } from "../api/bridge";
import { endpoint, type QueryKey } from "../api/query";
import { accountApi } from "../state/accountApi";
import { apiKeysApi } from "./apiKeysApi";
import { loadLicensesChunk } from "./licenses";
import { settingsApi } from "./settingsApi";

// The settings view's query keys (the settings record and the app config
// are shared: state/sharedQueries). A key names what was read, so a change
// refreshes every screen showing it, and a prefix covers all its variants.
export const settingsKeys = {
  autostart: ["settings", "autostart"],
  peerAccess: ["settings", "peerAccess"],
  sessionChannel: ["settings", "sessionChannel"],
  licenses: ["settings", "licenses"],
  apiKeys: ["settings", "apiKeys"],
  apiKeysCli: ["settings", "apiKeys", "cli"],
} as const satisfies Record<string, QueryKey | ((...args: never[]) => QueryKey)>;

// Each read of the settings view, its key with its loader.
export const settingsQueries = {
  autostart: endpoint(settingsKeys.autostart, async () => (await invokeCommand("plugin:autostart|is_enabled")) === true),
  peerAccess: endpoint(settingsKeys.peerAccess, () => accountApi.listPeerAccess()),
  sessionChannel: endpoint(settingsKeys.sessionChannel, async () => {
    try {
      return await settingsApi.getSessionChannel();
    } catch (e) {
      console.warn("get_session_channel failed", e);
      throw e;
    }
  }),
  // The build's own chunk, a file of its own fetched when first read.
  licenses: endpoint(settingsKeys.licenses, () => loadLicensesChunk()),
  apiKeys: endpoint(settingsKeys.apiKeys, () => apiKeysApi.list()),
  // A failed read shows no key.
  apiKeysCli: endpoint(settingsKeys.apiKeysCli, () => apiKeysApi.cliStatus().catch(() => null)),
};
