// The one road to the chat service: a named operation with its variables,
// answered with the reply's `data`, or rejected with a `ChatError`.
import { invokeRelay } from "../api/bridge";
import type { Json } from "../api/generated/contract";
import { replyFault, type ChatOperation } from "./chatReplies";

export type { ChatOperation };

export interface ChatError {
  code: string;
  reason: string | null;
  message: string;
}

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
// A reply that does not read fails as a request does.
export async function chatRequest<T = Record<string, unknown>>(op: ChatOperation, variables: Record<string, Json> = {}): Promise<T> {
  let reply: unknown;
  try {
    reply = await invokeRelay<unknown>("chat_request", { op, variables });
  } catch (e) {
    throw toChatError(e);
  }
  const fault = replyFault(op, reply);
  if (fault === null) return reply as T;
  console.warn(`chat: the ${op} reply does not read: ${fault}`);
  throw unreadableReply;
}

const unreadableReply: ChatError = { code: "OTHER", reason: null, message: "The chat service sent an answer the launcher could not read." };
