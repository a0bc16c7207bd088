// One message of a conversation.
import { Trash } from "lucide-react";
import { mergeClasses } from "../ui/mergeClasses";
import { ChatAvatar } from "./ChatAvatar";
import type { Message } from "./chatTypes";
import { MessageBody } from "./MessageBody";
import { messageTime } from "./messages";
import { userDisplayName } from "./presence";

export interface MessageRowProps {
  message: Message;
  compact: boolean;
  mine: boolean;
  mentionsMe: boolean;
  canDelete: boolean;
  onDelete: () => void;
  first?: boolean;
}

export function MessageRow({ message: m, compact, mine, mentionsMe, canDelete, onDelete, first = false }: MessageRowProps) {
  const name = userDisplayName(m.author);
  const time = messageTime(m.created_at);
  const highlighted = mentionsMe && !m.deleted;
  return (
    <div
      data-seq={m.seq}
      className={mergeClasses(
        "group relative flex gap-3 px-4",
        compact ? "py-0.5" : !first && "mt-4",
        highlighted && "bg-brand/10 shadow-[inset_2px_0_0_0_hsl(var(--brand))]",
      )}
    >
      <div className="w-8 shrink-0">{!compact && <ChatAvatar name={name} src={m.author?.picture_url} size="sm" />}</div>
      <div className="min-w-0 flex-1">
        {!compact && (
          <div className="flex min-w-0 items-baseline gap-2">
            <span
              className={mergeClasses("min-w-0 truncate font-bold", mine ? "text-lilac" : "text-white")}
              data-tooltip={mine ? undefined : name}
            >
              {mine ? "You" : name}
            </span>
            <time dateTime={m.created_at} className="shrink-0 text-[11px] text-text-label">
              {time}
            </time>
          </div>
        )}
        <div data-tooltip={compact ? time : undefined}>
          {m.deleted ? (
            <span className="italic text-text-muted">
              {m.deleted_as === "MODERATOR" ? "Message removed by a moderator" : "Message deleted"}
            </span>
          ) : (
            <MessageBody body={m.body ?? ""} emotes={m.emotes} />
          )}
        </div>
      </div>
      {canDelete && (
        <button
          type="button"
          aria-label="Delete message"
          data-tooltip="Delete message"
          onClick={onDelete}
          className="absolute right-3 top-0 hidden rounded-sm p-1 text-text-muted hover:text-attention-text focus-visible:block group-hover:block group-focus-within:block"
        >
          <Trash className="size-3.5" aria-hidden="true" />
        </button>
      )}
    </div>
  );
}
