// A friend request's action: sent once, then the lists are read again. The
// row stays busy until the refreshed list drops it.
import { useMutation } from "../api/mutation";
import { chatErrorText } from "./chatErrors";
import { chatRequest, toChatError, type ChatOperation } from "./chatRequest";

export function useRequestAction(requestId: string, refresh: () => Promise<unknown>) {
  const action = useMutation(
    async (op: ChatOperation) => {
      await chatRequest(op, { request_id: requestId });
      await refresh();
    },
    { exclusive: true },
  );
  return {
    run: action.run,
    busy: action.busy,
    running: action.busy ? action.variables?.[0] : undefined,
    error: action.error ? chatErrorText(toChatError(action.error)) : null,
  };
}
