// The fields of a realtime chat event, read where the page uses them: the
// service's events reach the page as they came, so each field is checked
// for its type here and an event that does not read is dropped (and logged)
// instead of reaching a component.
import type { ChatEvent, ChatUser, Emote, Message } from "./chatTypes";

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === "object" && v !== null && !Array.isArray(v);
const optionalText = (v: unknown): v is string | null | undefined => v === undefined || v === null || typeof v === "string";
const optionalNumber = (v: unknown): v is number | null | undefined =>
  v === undefined || v === null || (typeof v === "number" && Number.isFinite(v));
// An identifier the service writes as a string or a whole number.
const idText = (v: unknown): string | null =>
  typeof v === "string" && v !== "" ? v : typeof v === "number" && Number.isSafeInteger(v) ? String(v) : null;

export function dropped(kind: string, why: string): null {
  console.warn(`chat: dropped a malformed ${kind} event: ${why}`);
  return null;
}

// The payload of `chat-event`, when it is an event at all.
export function readChatEvent(payload: unknown): ChatEvent | null {
  if (!isObject(payload) || typeof payload.kind !== "string") return dropped("chat", "not an object with a kind");
  return payload as ChatEvent;
}

export function readUser(v: unknown): ChatUser | null {
  if (!isObject(v) || typeof v.user_id !== "string" || v.user_id === "") return null;
  if (!optionalText(v.username) || !optionalText(v.display_name) || !optionalText(v.picture_url) || !optionalText(v.status_text))
    return null;
  return v as unknown as ChatUser;
}

function readEmotes(v: unknown): Emote[] | null {
  if (v === undefined || v === null) return [];
  if (!Array.isArray(v)) return null;
  for (const e of v) {
    if (!isObject(e) || typeof e.id !== "string" || typeof e.shortcode !== "string") return null;
    if (!optionalText(e.download_url) || !optionalNumber(e.frames) || !optionalNumber(e.fps)) return null;
    if (!optionalNumber(e.columns) || !optionalNumber(e.rows)) return null;
  }
  return v as Emote[];
}

function readIds(v: unknown): string[] | null {
  if (v === undefined || v === null) return [];
  return Array.isArray(v) && v.every((id) => typeof id === "string") ? (v as string[]) : null;
}

// A created message's fields, or the reason it does not read.
export function readCreatedMessage(event: ChatEvent, conversationId: string): { message: Message } | { error: string } {
  const author = readUser(event.author);
  if (!author) return { error: "author" };
  const id = idText(event.message_id);
  if (id === null) return { error: "message_id" };
  const seq = idText(event.seq);
  if (seq === null || !/^\d+$/.test(seq)) return { error: "seq" };
  if (!optionalText(event.body)) return { error: "body" };
  const mentions = readIds(event.mention_user_ids);
  if (!mentions) return { error: "mention_user_ids" };
  const emotes = readEmotes(event.emotes);
  if (!emotes) return { error: "emotes" };
  const at = event.created_at ?? event.occurred_at ?? "";
  if (typeof at !== "string") return { error: "created_at" };
  return {
    message: {
      id,
      conversation_id: conversationId,
      seq,
      author_user_id: author.user_id,
      author,
      body: event.body ?? null,
      mention_user_ids: mentions,
      created_at: at,
      deleted: false,
      deleted_as: null,
      emotes,
    },
  };
}

export function readDeletion(event: ChatEvent): { id: string; deletedAs: string | null } | null {
  const id = idText(event.message_id);
  if (id === null || !optionalText(event.deleted_as)) return null;
  return { id, deletedAs: event.deleted_as ?? null };
}

// A message of a history page or a send's answer, by the same checks as a
// live one; null when it does not read.
export function readMessage(v: unknown, conversationId: string): Message | null {
  if (!isObject(v)) return null;
  const id = idText(v.id);
  const seq = idText(v.seq);
  if (id === null || seq === null || !/^\d+$/.test(seq)) return null;
  const author = v.author === undefined || v.author === null ? null : readUser(v.author);
  if (author === null && v.author !== undefined && v.author !== null) return null;
  const authorId = idText(v.author_user_id) ?? author?.user_id ?? null;
  if (authorId === null) return null;
  if (!optionalText(v.body) || !optionalText(v.deleted_as) || typeof v.created_at !== "string") return null;
  if (v.deleted !== undefined && v.deleted !== null && typeof v.deleted !== "boolean") return null;
  const mentions = readIds(v.mention_user_ids);
  const emotes = readEmotes(v.emotes);
  if (!mentions || !emotes) return null;
  return {
    id,
    conversation_id: typeof v.conversation_id === "string" ? v.conversation_id : conversationId,
    seq,
    author_user_id: authorId,
    author,
    body: v.body ?? null,
    mention_user_ids: mentions,
    created_at: v.created_at,
    deleted: v.deleted === true,
    deleted_as: v.deleted_as ?? null,
    emotes,
  };
}

// The messages of a page that read; each one that does not is dropped and logged, as a live one is.
export function readMessages(items: readonly unknown[], conversationId: string): Message[] {
  const read: Message[] = [];
  for (const item of items) {
    const m = readMessage(item, conversationId);
    if (m) read.push(m);
    else console.warn("chat: dropped a message of a page that does not read");
  }
  return read;
}
