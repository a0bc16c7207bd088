// One friend: click to message, Join when their world is open.
import { Loader2 } from "lucide-react";
import { Button } from "../ui/button";
import { mergeClasses } from "../ui/mergeClasses";
import { ChatAvatar } from "./ChatAvatar";
import type { Friend } from "./chatTypes";
import { useConnectivity } from "../state/connectivity";
import { joinableInstanceId, knownPresence, knownPresenceInfo, userDisplayName } from "./presence";
import { presenceStyle } from "./presenceStyle";

export interface FriendRowProps {
  friend: Friend;
  onClick: () => void;
  onJoin: () => void;
  joining: boolean;
}

export function FriendRow({ friend, onClick, onJoin, joining }: FriendRowProps) {
  const name = userDisplayName(friend.user);
  const reachable = useConnectivity().online;
  const presence = knownPresence(friend.presence, reachable);
  const info = knownPresenceInfo(presence, reachable);
  const style = presenceStyle(info.rank);
  const offline = info.rank === 3;
  const line = offline && reachable && friend.user.status_text ? friend.user.status_text : info.label;
  return (
    <div className="flex min-w-0 items-center gap-2 px-1">
      <button
        type="button"
        data-tooltip={`Message ${name}`}
        onClick={onClick}
        className="flex min-w-0 flex-1 items-center gap-3 rounded-sm px-2 py-1.5 text-left hover:bg-raised"
      >
        <ChatAvatar name={name} src={friend.user.picture_url} size="xs" dot={style.dot} ring={style.ring} faded={style.faded} />
        <span className="flex min-w-0 flex-col">
          <span className={mergeClasses("truncate", offline ? "font-medium text-text-muted" : "font-bold text-white")} data-tooltip={name}>
            {name}
          </span>
          <span className={mergeClasses("truncate text-[12px]", style.tone)}>{line}</span>
        </span>
      </button>
      {joinableInstanceId(presence) && (
        <Button
          variant="outline-brand"
          size="xs"
          // A long name is cut short here; the hover text keeps it whole.
          className="min-w-0 max-w-[50%] shrink"
          data-tooltip={`Join ${name} in Tolmek`}
          disabled={joining}
          onClick={onJoin}
        >
          {joining && <Loader2 className="animate-spin" aria-hidden="true" />}
          <span className="truncate">Join {name} in Tolmek</span>
        </Button>
      )}
    </div>
  );
}
