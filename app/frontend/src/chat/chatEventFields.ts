// The fields of a realtime chat event, read where the page uses them. The
// back end forwards the service's events as they came, and the contract
// describes the fields of each kind the page reads (ChatEvent): an event is
// read as its kind's form there, and one that does not read is dropped (and
// logged) instead of reaching a component. What a shape cannot say (an id is
// not empty, a seq is decimal digits) is checked here.
import { payloadRecords, type ChatEvent, type PayloadShape } from "../api/generated/contract";
import { payloadReads } from "../api/payloads";
import { shapeFault } from "../api/shapes";
import type { ChatUser, Emote, Message } from "./chatTypes";

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === "object" && v !== null && !Array.isArray(v);
const optionalText = (v: unknown): v is string | null | undefined => v === undefined || v === null || typeof v === "string";
// An identifier the service writes as a string or a whole number.
const idText = (v: unknown): string | null =>
  typeof v === "string" && v !== "" ? v : typeof v === "number" && Number.isSafeInteger(v) ? String(v) : null;

export function dropped(kind: string, why: string): null {
  console.warn(`chat: dropped a malformed ${kind} event: ${why}`);
  return null;
}

// The payload of `chat-event` as the bridge reads it where it arrives: an
// object with a kind, or null (logged).
export function readChatEvent(payload: unknown): ChatEvent | null {
  return payloadReads("chat-event", payload) ? (payload as ChatEvent) : null;
}

// The kinds the contract gives a form of their own, and the event of each.
type KindOf<E> = E extends { kind: infer K extends string } ? (string extends K ? never : K) : never;
export type FormedKind = KindOf<ChatEvent>;
export type ChatEventOf<K extends FormedKind> = Extract<ChatEvent, { kind: K }>;

const formOf = (kind: FormedKind): PayloadShape | undefined => {
  const event = payloadRecords.ChatEvent;
  if (event?.type !== "union") return undefined;
  return event.of.find(
    (form) => form.type === "object" && form.fields.some((f) => f.key === "kind" && f.shape.type === "literal" && f.shape.value === kind),
  );
};

// The event as the form of `kind`, or the first field where it departs from
// it ("body: a text expected, got number").
export function readKind<K extends FormedKind>(event: ChatEvent, kind: K): { event: ChatEventOf<K> } | { fault: string } {
  if (event.kind !== kind) return { fault: `kind: ${kind} expected` };
  const form = formOf(kind);
  const fault = form ? shapeFault(event, form, payloadRecords, "") : `the contract has no form of ${kind}`;
  return fault === null ? { event: event as ChatEventOf<K> } : { fault: fault.replace(/^\./, "") };
}

// Whether a fault of readKind is at `key` or within it.
export const departsAt = (fault: string, key: string) => fault.startsWith(`${key}:`) || fault.startsWith(`${key}.`);

// The service's users and emotes, in replies as in events, by the contract's forms of them.
const form = (name: string): PayloadShape => ({ type: "ref", name });
const maybeList = (of: PayloadShape): PayloadShape => ({ type: "nullable", of: { type: "array", of } });
const reads = (v: unknown, shape: PayloadShape) => shapeFault(v, shape, payloadRecords) === null;

function readUser(v: unknown): ChatUser | null {
  return reads(v, form("ChatEventUser")) && (v as ChatUser).user_id !== "" ? (v as ChatUser) : null;
}

// A list the service may leave out or give as null: empty then.
function readList<T>(v: unknown, of: PayloadShape): T[] | null {
  if (v === undefined || v === null) return [];
  return reads(v, maybeList(of)) ? (v as T[]) : null;
}

// A created message's fields, or the reason it does not read.
export function readCreatedMessage(event: ChatEvent, conversationId: string): { message: Message } | { error: string } {
  const read = readKind(event, "CHAT_MESSAGE_CREATED");
  if ("fault" in read) return { error: read.fault };
  const e = read.event;
  if (e.author.user_id === "") return { error: "author.user_id: empty" };
  const id = idText(e.message_id);
  if (id === null) return { error: "message_id" };
  const seq = idText(e.seq);
  if (seq === null || !/^\d+$/.test(seq)) return { error: "seq" };
  const at = e.created_at ?? e.occurred_at ?? "";
  if (typeof at !== "string") return { error: "created_at" };
  return {
    message: {
      id,
      conversation_id: conversationId,
      seq,
      author_user_id: e.author.user_id,
      author: e.author,
      body: e.body ?? null,
      mention_user_ids: e.mention_user_ids ?? [],
      created_at: at,
      deleted: false,
      deleted_as: null,
      emotes: e.emotes ?? [],
    },
  };
}

export function readDeletion(event: ChatEvent): { id: string; deletedAs: string | null } | null {
  const read = readKind(event, "CHAT_MESSAGE_DELETED");
  if ("fault" in read) return null;
  const id = idText(read.event.message_id);
  return id === null ? null : { id, deletedAs: read.event.deleted_as ?? null };
}

// A message of a history page or a send's answer (a reply the back end
// relays unread); null when it does not read.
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
  const mentions = readList<string>(v.mention_user_ids, { type: "string" });
  const emotes = readList<Emote>(v.emotes, form("ChatEventEmote"));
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
