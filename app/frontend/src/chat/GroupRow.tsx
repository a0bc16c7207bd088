// One group conversation of the "Groups" list.
import { mergeClasses } from "../ui/mergeClasses";
import { ChatAvatar } from "./ChatAvatar";
import type { Conversation } from "./chatTypes";
import { PrefIcons, UnreadBadge } from "./ConversationRow";
import { conversationTitle } from "./presence";
import { memberCountText } from "./presenceStyle";

export function GroupRow({ conversation: c, active, onClick }: { conversation: Conversation; active: boolean; onClick: () => void }) {
  const title = conversationTitle(c);
  return (
    <button
      type="button"
      onClick={onClick}
      aria-current={active ? "true" : undefined}
      className={mergeClasses("flex w-full items-center gap-3 rounded-sm px-3 py-2 text-left hover:bg-raised", active && "bg-selected")}
    >
      <ChatAvatar name={title} src={c.group?.icon_url} square />
      <span className="flex min-w-0 flex-1 flex-col">
        <span className="flex items-center gap-1.5">
          <span className="truncate font-bold" data-tooltip={title}>
            {title}
          </span>
          <PrefIcons conversation={c} />
        </span>
        <span className="text-[13px] text-text-muted">{memberCountText(c.group?.member_count)}</span>
      </span>
      <UnreadBadge conversation={c} />
    </button>
  );
}
