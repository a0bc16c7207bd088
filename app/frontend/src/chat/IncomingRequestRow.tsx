// A friend request waiting for the user: Accept or Decline.
import { Check, Loader2, X } from "lucide-react";
import { ChatAvatar } from "./ChatAvatar";
import { useChat } from "./ChatProvider";
import type { FriendRequest } from "./chatTypes";
import { userDisplayName } from "./presence";
import { useRequestAction } from "./requestAction";

const square =
  "inline-flex size-[30px] items-center justify-center rounded-sm border border-line-control bg-control hover:bg-chip disabled:opacity-50 [&_svg]:size-4";

export function IncomingRequestRow({ request }: { request: FriendRequest }) {
  const { refreshFriends, refreshRequests } = useChat();
  const answer = useRequestAction(request.id, () => Promise.all([refreshRequests(), refreshFriends()]));
  const action =
    answer.running === "SocialAcceptFriendRequest" ? "accept" : answer.running === "SocialDeclineFriendRequest" ? "decline" : null;
  const { error } = answer;
  const name = userDisplayName(request.from);

  return (
    <div className="flex flex-col gap-1 px-3 py-1.5">
      <div className="flex items-center gap-3">
        <ChatAvatar name={name} src={request.from.picture_url} size="xs" />
        <span className="flex min-w-0 flex-1 flex-col">
          <span className="truncate font-bold" data-tooltip={name}>
            {name}
          </span>
          <span className="truncate text-[12px] text-text-muted">
            {request.from.username ? `@${request.from.username}` : "Wants to be friends"}
          </span>
        </span>
        <button
          type="button"
          className={square}
          aria-label={`Accept ${name}'s friend request`}
          data-tooltip="Accept"
          disabled={answer.busy}
          onClick={() => void answer.run("SocialAcceptFriendRequest")}
        >
          {action === "accept" ? <Loader2 className="animate-spin" aria-hidden="true" /> : <Check aria-hidden="true" />}
        </button>
        <button
          type="button"
          className={square}
          aria-label={`Decline ${name}'s friend request`}
          data-tooltip="Decline"
          disabled={answer.busy}
          onClick={() => void answer.run("SocialDeclineFriendRequest")}
        >
          {action === "decline" ? <Loader2 className="animate-spin" aria-hidden="true" /> : <X aria-hidden="true" />}
        </button>
      </div>
      {request.message && <p className="text-[13px] text-text-secondary [overflow-wrap:anywhere]">“{request.message}”</p>}
      {error && <p className="text-[12px] text-attention-text">{error}</p>}
    </div>
  );
}
