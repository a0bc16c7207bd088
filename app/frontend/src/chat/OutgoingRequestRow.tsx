// A friend request the user sent: Cancel withdraws it.
import { Loader2 } from "lucide-react";
import { Button } from "../ui/button";
import { ChatAvatar } from "./ChatAvatar";
import { useChat } from "./ChatProvider";
import type { FriendRequest } from "./chatTypes";
import { userDisplayName } from "./presence";
import { useRequestAction } from "./requestAction";

export function OutgoingRequestRow({ request }: { request: FriendRequest }) {
  const { refreshRequests } = useChat();
  const cancel = useRequestAction(request.id, refreshRequests);
  const { busy, error } = cancel;
  const name = userDisplayName(request.to);

  return (
    <div className="flex flex-col gap-1 px-3 py-1.5">
      <div className="flex items-center gap-3">
        <ChatAvatar name={name} src={request.to.picture_url} size="xs" faded />
        <span className="flex min-w-0 flex-1 flex-col">
          <span className="truncate font-bold" data-tooltip={name}>
            {name}
          </span>
          <span className="text-[12px] text-text-muted">Request sent</span>
        </span>
        <Button variant="ghost" size="xs" disabled={busy} onClick={() => void cancel.run("SocialCancelFriendRequest")}>
          {busy && <Loader2 className="animate-spin" aria-hidden="true" />}
          Cancel
        </Button>
      </div>
      {error && <p className="text-[12px] text-attention-text">{error}</p>}
    </div>
  );
}
