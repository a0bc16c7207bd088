// One conversation of the "Chats" list.
import { BellOff, Pin } from "lucide-react";
import { CountBadge } from "../ui/tag";
import { mergeClasses } from "../ui/mergeClasses";
import { ChatAvatar } from "./ChatAvatar";
import type { Conversation, Presence } from "./chatTypes";
import { conversationTime } from "./conversationTime";
import { stripEmoteTokens } from "./emotes";
import { useConnectivity } from "../state/connectivity";
import { conversationTitle, knownPresenceInfo } from "./presence";
import { countText, presenceStyle } from "./presenceStyle";

export interface ConversationRowProps {
  conversation: Conversation;
  active: boolean;
  viewerId: string | null;
  presence?: Presence | null;
  onClick: () => void;
}

export function PrefIcons({ conversation }: { conversation: Conversation }) {
  return (
    <>
      {conversation.prefs?.pinned && <Pin className="size-3 shrink-0 text-text-label" aria-label="Pinned" />}
      {conversation.prefs?.muted && <BellOff className="size-3 shrink-0 text-text-label" aria-label="Muted" />}
    </>
  );
}

export function UnreadBadge({ conversation }: { conversation: Conversation }) {
  const n = conversation.unread_count ?? 0;
  if (n <= 0) return null;
  return (
    <CountBadge
      data-muted={conversation.prefs?.muted ? "" : undefined}
      className={mergeClasses(conversation.prefs?.muted && "bg-chip text-text-muted")}
    >
      {countText(n)}
    </CountBadge>
  );
}

function preview(c: Conversation, viewerId: string | null): { text: string; italic: boolean } {
  const last = c.last_message;
  if (!last) return { text: "No messages yet", italic: false };
  if (last.deleted) return { text: "Message deleted", italic: true };
  const you = viewerId !== null && last.author_user_id === viewerId ? "You: " : "";
  return { text: you + stripEmoteTokens(last.body ?? ""), italic: false };
}

export function ConversationRow({ conversation: c, active, viewerId, presence, onClick }: ConversationRowProps) {
  const title = conversationTitle(c);
  const group = c.kind === "GROUP";
  const reachable = useConnectivity().online;
  const info = presence !== undefined && presence !== null ? knownPresenceInfo(presence, reachable) : null;
  const style = info ? presenceStyle(info.rank) : null;
  const bright = active || (c.unread_count ?? 0) > 0;
  const line = preview(c, viewerId);
  return (
    <button
      type="button"
      onClick={onClick}
      aria-current={active ? "true" : undefined}
      className={mergeClasses("flex w-full items-center gap-3 rounded-sm px-3 py-2 text-left hover:bg-raised", active && "bg-selected")}
    >
      <ChatAvatar
        name={title}
        src={group ? c.group?.icon_url : c.other_user?.picture_url}
        square={group}
        dot={style?.dot}
        ring={style?.ring}
        faded={style?.faded}
        tooltip={info?.label}
      />
      {info && <span className="sr-only">{info.label}</span>}
      <span className="flex min-w-0 flex-1 flex-col">
        <span className="flex items-center gap-1.5">
          <span className={mergeClasses("truncate", bright ? "font-bold text-white" : "text-text-secondary")} data-tooltip={title}>
            {title}
          </span>
          <PrefIcons conversation={c} />
          <span className="ml-auto shrink-0 text-[11px] text-text-label">{conversationTime(c.last_message_at)}</span>
        </span>
        <span className="flex items-center gap-2">
          <span className={mergeClasses("truncate text-[13px] text-text-muted", line.italic && "italic")}>{line.text}</span>
          <span className="ml-auto">
            <UnreadBadge conversation={c} />
          </span>
        </span>
      </span>
    </button>
  );
}
