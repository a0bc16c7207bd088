import type { QueryKey } from "../api/query";

// The chat area's query keys. A key names what was read, so a change
// refreshes every screen showing it, and a prefix covers all its variants.
export const chatKeys = {
  invites: ["chat", "invites"],
  conversationMessages: (conversationId: string): QueryKey => ["chat", "conversationMessages", conversationId],
  gameSessionAttached: ["chat", "gameSessionAttached"],
} as const satisfies Record<string, QueryKey | ((...args: never[]) => QueryKey)>;
