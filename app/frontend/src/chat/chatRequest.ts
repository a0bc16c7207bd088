// The one road to the chat service: a named operation with its variables,
// answered with the reply's `data`, or rejected with a `ChatError`.
import { invokeRelay } from "../api/bridge";
import type { Json } from "../api/generated/contract";

export interface ChatError {
  code: string;
  reason: string | null;
  message: string;
}

// The operations the page sends (the back end knows one more it never uses).
export type ChatOperation =
  | "ChatViewer"
  | "ChatConversations"
  | "ChatConversation"
  | "ChatUnreadTotal"
  | "ChatMessages"
  | "ChatSendMessage"
  | "ChatStartDirect"
  | "ChatDeleteMessage"
  | "ChatMarkRead"
  | "ChatSetPrefs"
  | "ChatSetTyping"
  | "ChatNotification"
  | "ChatEmotes"
  | "SocialFriendsPresence"
  | "SocialFriendPresence"
  | "SocialFriendRequests"
  | "SocialSendFriendRequest"
  | "SocialAcceptFriendRequest"
  | "SocialDeclineFriendRequest"
  | "SocialCancelFriendRequest"
  | "InvitesMine"
  | "InvitesRedeem"
  | "InvitesRevoke"
  | "CallsCall"
  | "CallsRinging"
  | "CallsDecline";

export function toChatError(x: unknown): ChatError {
  if (x !== null && typeof x === "object" && "code" in x) {
    const e = x as { code?: unknown; reason?: unknown; message?: unknown };
    return {
      code: e.code == null ? "OTHER" : String(e.code),
      reason: e.reason == null ? null : String(e.reason),
      message: e.message == null ? "Something went wrong" : String(e.message),
    };
  }
  return { code: "OTHER", reason: null, message: typeof x === "string" ? x : String(x) };
}

export const isChatError = (x: unknown): x is ChatError =>
  x !== null && typeof x === "object" && typeof (x as ChatError).code === "string" && "reason" in x && "message" in x;

// `variables` uses the service's snake-case names; none is an empty object.
export async function chatRequest<T = Record<string, unknown>>(op: ChatOperation, variables: Record<string, Json> = {}): Promise<T> {
  try {
    return await invokeRelay<T>("chat_request", { op, variables });
  } catch (e) {
    throw toChatError(e);
  }
}
