// A chat list that could not be read: what failed, why, and a way to try
// again when trying again can help.
import { CircleAlert, Loader2, RefreshCw } from "lucide-react";
import { useMutation } from "../api/mutation";
import { Button } from "../ui/button";
import { chatErrorText, isChatNotSetUp } from "./chatErrors";
import type { ChatError } from "./chatRequest";

export function ListUnread({ what, error, onRetry }: { what?: string; error: ChatError; onRetry: () => Promise<unknown> }) {
  const retry = useMutation(onRetry);
  return (
    <div role="alert" className="flex flex-col items-start gap-2 px-3 py-4 text-[13px] text-attention-text">
      <span className="flex items-start gap-2">
        <CircleAlert aria-hidden="true" className="mt-0.5 size-4 shrink-0" />
        <span className="min-w-0 [overflow-wrap:anywhere]">{what ? `${what} ${chatErrorText(error)}` : chatErrorText(error)}</span>
      </span>
      {!isChatNotSetUp(error) && (
        <Button size="xs" variant="secondary" disabled={retry.busy} onClick={() => void retry.run()}>
          {retry.busy ? <Loader2 className="animate-spin" aria-hidden="true" /> : <RefreshCw aria-hidden="true" />}
          Retry
        </Button>
      )}
    </div>
  );
}
