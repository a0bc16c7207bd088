// The "Chats" tab: every conversation, filtered, pinned ones first.
import { useState } from "react";
import { Button } from "../ui/button";
import { useChat } from "./ChatProvider";
import { listedConversations, type ConversationFilter } from "./conversationLists";
import { ConversationRow } from "./ConversationRow";
import { ListUnread } from "./ListUnread";

const filters: [ConversationFilter, string][] = [
  ["ALL", "All"],
  ["UNREAD", "Unread"],
  ["DIRECT", "Direct"],
];

export function ConversationList() {
  const chat = useChat();
  const [filter, setFilter] = useState<ConversationFilter>("ALL");
  const shown = listedConversations(chat.conversations, filter);
  const presenceOf = (userId: string | undefined) => chat.friends.find((f) => f.user.user_id === userId)?.presence;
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
        <div role="list" aria-label="Conversations" className="flex flex-col">
          {shown.map((c) => (
            <div role="listitem" key={c.id}>
              <ConversationRow
                conversation={c}
                active={c.id === chat.activeConversationId}
                viewerId={chat.viewer?.id ?? null}
                presence={c.kind === "DIRECT" && c.other_user ? (presenceOf(c.other_user.user_id) ?? null) : null}
                onClick={() => chat.setActiveConversationId(c.id)}
              />
            </div>
          ))}
        </div>
      )}
      {filter === "ALL" && chat.conversationsHasMore && (
        <Button variant="ghost" size="xs" onClick={() => void chat.loadMoreConversations()}>
          Load more
        </Button>
      )}
    </div>
  );
}
