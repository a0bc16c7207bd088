// A friend request's action: sent once, then both lists are read again.
import { chatErrorText } from "./chatErrors";
import { chatRequest, toChatError, type ChatOperation } from "./chatRequest";

export async function requestAction(op: ChatOperation, requestId: string, refresh: () => Promise<unknown>): Promise<string | null> {
  try {
    await chatRequest(op, { request_id: requestId });
  } catch (e) {
    return chatErrorText(toChatError(e));
  }
  await refresh();
  return null;
}
