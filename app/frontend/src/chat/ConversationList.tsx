// The "Chats" tab: every conversation, filtered, pinned ones first.
import { useCallback, useLayoutEffect, useMemo, useRef, useState } from "react";
import { useWindowedRows } from "../ui/useWindowedRows";
import { Button } from "../ui/button";
import { useChat } from "./ChatProvider";
import { listedConversations, type ConversationFilter } from "./conversationLists";
import { ConversationRow } from "./ConversationRow";
import { ListUnread } from "./ListUnread";
import type { Conversation } from "./chatTypes";
import { useListScroller } from "./listScroller";

// A conversation's row before it was measured: a two-line row.
const CONVERSATION_ROW_ESTIMATE_PX = 56;

const filters: [ConversationFilter, string][] = [
  ["ALL", "All"],
  ["UNREAD", "Unread"],
  ["DIRECT", "Direct"],
];

export function ConversationList() {
  const chat = useChat();
  const [filter, setFilter] = useState<ConversationFilter>("ALL");
  // The rows window on the column's scroll: they are drawn once the column is
  // in place (its element is set after the lists inside it first lay out).
  const [placed, setPlaced] = useState(false);
  useLayoutEffect(() => setPlaced(true), []);
  const shown = useMemo(() => listedConversations(chat.conversations, filter), [chat.conversations, filter]);
  return (
    <div className="flex flex-col gap-2">
      <div className="flex gap-1">
        {filters.map(([id, label]) => (
          <Button
            key={id}
            size="xs"
            variant={filter === id ? "secondary" : "ghost"}
            aria-pressed={filter === id}
            onClick={() => setFilter(id)}
          >
            {label}
          </Button>
        ))}
      </div>
      {shown.length === 0 && chat.loadError ? (
        // The list could not be read: saying it is empty would be untrue.
        <ListUnread what="Couldn't read your conversations." error={chat.loadError} onRetry={() => chat.refreshConversations()} />
      ) : shown.length === 0 ? (
        <p className="type-small px-3 py-4">
          {filter === "UNREAD" ? "Nothing unread." : "No conversations yet. Pick a friend to start one."}
        </p>
      ) : (
        placed && <ConversationRows conversations={shown} />
      )}
      {filter === "ALL" && chat.conversationsHasMore && (
        <Button variant="ghost" size="xs" onClick={() => void chat.loadMoreConversations()}>
          Load more
        </Button>
      )}
    </div>
  );
}

// Only the conversations in and near the column's view exist, however many there are.
function ConversationRows({ conversations }: { conversations: Conversation[] }) {
  const chat = useChat();
  const scroller = useListScroller();
  const list = useRef<HTMLDivElement>(null);
  const keyOf = useCallback((i: number) => conversations[i].id, [conversations]);
  const rows = useWindowedRows({ count: conversations.length, keyOf, estimate: CONVERSATION_ROW_ESTIMATE_PX, scroller, list });
  const presences = useMemo(() => new Map(chat.friends.map((f) => [f.user.user_id, f.presence])), [chat.friends]);
  return (
    <div
      ref={list}
      role="list"
      aria-label="Conversations"
      className="flex flex-col"
      style={{ paddingTop: rows.padTop, paddingBottom: rows.padBottom }}
    >
      {conversations.slice(rows.start, rows.end).map((c, i) => (
        <div role="listitem" key={c.id} ref={rows.measure(rows.start + i)}>
          <ConversationRow
            conversation={c}
            active={c.id === chat.activeConversationId}
            viewerId={chat.viewer?.id ?? null}
            presence={c.kind === "DIRECT" && c.other_user ? (presences.get(c.other_user.user_id) ?? null) : null}
            onClick={() => chat.setActiveConversationId(c.id)}
          />
        </div>
      ))}
    </div>
  );
}
