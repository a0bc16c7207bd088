import { endpoint, type QueryKey } from "../api/query";
import { isGameSessionAttached } from "./chatCommands";
import { invitesApi } from "./invitesApi";

// The chat area's query keys. A key names what was read, so a change
// refreshes every screen showing it, and a prefix covers all its variants.
export const chatKeys = {
  invites: ["chat", "invites"],
  conversationMessages: (conversationId: string): QueryKey => ["chat", "conversationMessages", conversationId],
  gameSessionAttached: ["chat", "gameSessionAttached"],
} as const satisfies Record<string, QueryKey | ((...args: never[]) => QueryKey)>;

// Each read of the chat area that no other code shares, its key with its loader.
export const chatQueries = {
  invites: endpoint(chatKeys.invites, () => invitesApi.mine()),
  gameSessionAttached: endpoint(chatKeys.gameSessionAttached, isGameSessionAttached),
};
