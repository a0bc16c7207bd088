// The "Chats" tab: every conversation, filtered, pinned ones first.
import { CircleAlert, Loader2, RefreshCw } from "lucide-react";
import { useState } from "react";
import { useMutation } from "../api/mutation";
import { Button } from "../ui/button";
import { chatErrorText, isChatNotSetUp } from "./chatErrors";
import { useChat } from "./ChatProvider";
import { listedConversations, type ConversationFilter } from "./conversationLists";
import { ConversationRow } from "./ConversationRow";

const filters: [ConversationFilter, string][] = [
  ["ALL", "All"],
  ["UNREAD", "Unread"],
  ["DIRECT", "Direct"],
];

export function ConversationList() {
  const chat = useChat();
  const [filter, setFilter] = useState<ConversationFilter>("ALL");
  const retry = useMutation(() => chat.refreshConversations());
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
        <div role="alert" className="flex flex-col items-start gap-2 px-3 py-4 text-[13px] text-attention-text">
          <span className="flex items-start gap-2">
            <CircleAlert aria-hidden="true" className="mt-0.5 size-4 shrink-0" />
            <span className="min-w-0 [overflow-wrap:anywhere]">{chatErrorText(chat.loadError)}</span>
          </span>
          {!isChatNotSetUp(chat.loadError) && (
            <Button size="xs" variant="secondary" disabled={retry.busy} onClick={() => void retry.run()}>
              {retry.busy ? <Loader2 className="animate-spin" aria-hidden="true" /> : <RefreshCw aria-hidden="true" />}
              Retry
            </Button>
          )}
        </div>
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
