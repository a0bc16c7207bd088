// A friend request waiting for the user: Accept or Decline.
import { Check, Loader2, X } from "lucide-react";
import { useRef, useState } from "react";
import { ChatAvatar } from "./ChatAvatar";
import { useChat } from "./ChatProvider";
import type { FriendRequest } from "./chatTypes";
import { userDisplayName } from "./presence";
import { requestAction } from "./requestAction";

const square =
  "inline-flex size-[30px] items-center justify-center rounded-sm border border-line-control bg-control hover:bg-chip disabled:opacity-50 [&_svg]:size-4";

export function IncomingRequestRow({ request }: { request: FriendRequest }) {
  const { refreshFriends, refreshRequests } = useChat();
  const [action, setAction] = useState<"accept" | "decline" | null>(null);
  const [error, setError] = useState<string | null>(null);
  // Set before the first redraw: a second click in the same moment finds it.
  const inFlight = useRef(false);
  const name = userDisplayName(request.from);

  const act = async (which: "accept" | "decline") => {
    if (inFlight.current) return;
    inFlight.current = true;
    setAction(which);
    setError(null);
    const failed = await requestAction(which === "accept" ? "SocialAcceptFriendRequest" : "SocialDeclineFriendRequest", request.id, () =>
      Promise.all([refreshRequests(), refreshFriends()]),
    );
    if (failed !== null) {
      setError(failed);
      setAction(null);
      inFlight.current = false;
    }
  };

  return (
    <div className="flex flex-col gap-1 px-3 py-1.5">
      <div className="flex items-center gap-3">
        <ChatAvatar name={name} src={request.from.picture_url} size="xs" />
        <span className="flex min-w-0 flex-1 flex-col">
          <span className="truncate font-bold">{name}</span>
          <span className="truncate text-[12px] text-text-muted">
            {request.from.username ? `@${request.from.username}` : "Wants to be friends"}
          </span>
        </span>
        <button
          type="button"
          className={square}
          aria-label={`Accept ${name}'s friend request`}
          data-tooltip="Accept"
          disabled={action !== null}
          onClick={() => void act("accept")}
        >
          {action === "accept" ? <Loader2 className="animate-spin" aria-hidden="true" /> : <Check aria-hidden="true" />}
        </button>
        <button
          type="button"
          className={square}
          aria-label={`Decline ${name}'s friend request`}
          data-tooltip="Decline"
          disabled={action !== null}
          onClick={() => void act("decline")}
        >
          {action === "decline" ? <Loader2 className="animate-spin" aria-hidden="true" /> : <X aria-hidden="true" />}
        </button>
      </div>
      {request.message && <p className="text-[13px] text-text-secondary">“{request.message}”</p>}
      {error && <p className="text-[12px] text-attention-text">{error}</p>}
    </div>
  );
}
