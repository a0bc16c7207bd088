// Which conversations the chat view's lists show, and the switch's counts.
import type { Conversation } from "./chatTypes";

export type ConversationFilter = "ALL" | "UNREAD" | "DIRECT";

const visible = (c: Conversation) => c.kind !== "INSTANCE" && !c.prefs?.hidden;
const pinnedFirst = (list: Conversation[]) =>
  list
    .map((c, at) => ({ c, at }))
    .sort((a, b) => Number(!!b.c.prefs?.pinned) - Number(!!a.c.prefs?.pinned) || a.at - b.at)
    .map((x) => x.c);

export function listedConversations(all: readonly Conversation[], filter: ConversationFilter): Conversation[] {
  return pinnedFirst(
    all.filter((c) => visible(c) && (filter === "ALL" || (filter === "UNREAD" ? (c.unread_count ?? 0) > 0 : c.kind === "DIRECT"))),
  );
}

export const listedGroups = (all: readonly Conversation[]): Conversation[] =>
  pinnedFirst(all.filter((c) => visible(c) && c.kind === "GROUP"));

// Muted conversations do not count.
export const unreadCount = (all: readonly Conversation[], groupsOnly = false): number =>
  all
    .filter((c) => visible(c) && !c.prefs?.muted && (!groupsOnly || c.kind === "GROUP"))
    .reduce((sum, c) => sum + (c.unread_count ?? 0), 0);
