// One open conversation's screen state and every change to it. Pure: the
// hook beside it (useConversation) makes the calls and dispatches what they
// answer, so each rule here is a plain function of state and action.
import { departsAt, dropped, readCreatedMessage, readDeletion, readKind } from "./chatEventFields";
import type { ChatEvent, Emote, Message, Page } from "./chatTypes";
import { EMOTE_TOKEN, expandShortcodes, type EmoteEntry } from "./emotes";
import { lastSeq, mergeMessages } from "./messages";
import { userDisplayName } from "./presence";
import { compareSeq } from "./seq";

export const MAX_BODY = 2000;
export const TYPING_MIN_MS = 1_000;
export const TYPING_MAX_MS = 15_000;

export interface PendingMessage {
  key: string;
  body: string;
  emotes: Emote[];
  status: "sending" | "failed";
  error: string | null;
  // Whether sending it again can succeed (a refusal of the person or the text cannot).
  retryable?: boolean;
}

export interface TypingEntry {
  name: string;
  until: number;
}

export interface ConversationState {
  messages: Message[];
  // Until the first page is in or has failed.
  loading: boolean;
  loadError: string | null;
  hasEarlier: boolean;
  pending: PendingMessage[];
  typing: Record<string, TypingEntry>;
  notice: string | null;
}

export const openingConversation: ConversationState = {
  messages: [],
  loading: true,
  loadError: null,
  hasEarlier: false,
  pending: [],
  typing: {},
  notice: null,
};

export type ConversationAction =
  // Pages arrive newest first.
  | { type: "firstPage"; page: Page<Message> }
  | { type: "firstPageFailed"; error: string }
  | { type: "earlierPage"; page: Page<Message> }
  | { type: "messages"; messages: Message[] }
  | { type: "messageArrived"; message: Message }
  | { type: "messageDeleted"; id: string; deletedAs: string | null }
  | { type: "typing"; userId: string; name: string; until: number }
  | { type: "typingStopped"; userId: string }
  | { type: "typingSwept"; now: number }
  | { type: "pendingAdded"; entry: PendingMessage }
  | { type: "pendingSending"; key: string }
  | { type: "pendingSent"; key: string; message: Message }
  | { type: "pendingFailed"; key: string; error: string; retryable?: boolean }
  | { type: "pendingDiscarded"; key: string }
  | { type: "notice"; text: string | null };

function withMessages(state: ConversationState, incoming: readonly Message[]): ConversationState {
  return incoming.length === 0 ? state : { ...state, messages: mergeMessages(state.messages, incoming) };
}

function withoutTyping(state: ConversationState, userId: string): ConversationState {
  if (!(userId in state.typing)) return state;
  const { [userId]: _, ...rest } = state.typing;
  return { ...state, typing: rest };
}

function withPending(state: ConversationState, key: string, change: Partial<PendingMessage>): ConversationState {
  return { ...state, pending: state.pending.map((p) => (p.key === key ? { ...p, ...change } : p)) };
}

export function conversationReducer(state: ConversationState, action: ConversationAction): ConversationState {
  switch (action.type) {
    case "firstPage": {
      const next = withMessages(state, [...action.page.items].reverse());
      // A reload of the newest page says nothing about how far back the older ones go.
      if (!state.loading) return next;
      return { ...next, loading: false, hasEarlier: action.page.page_info.has_next_page };
    }
    case "firstPageFailed":
      return state.loading ? { ...state, loading: false, loadError: action.error } : state;
    case "earlierPage":
      return { ...withMessages(state, [...action.page.items].reverse()), hasEarlier: action.page.page_info.has_next_page };
    case "messages":
      return withMessages(state, action.messages);
    case "messageArrived":
      return withMessages(withoutTyping(state, action.message.author_user_id), [action.message]);
    case "messageDeleted":
      return {
        ...state,
        messages: state.messages.map((m) =>
          m.id === action.id ? { ...m, deleted: true, deleted_as: action.deletedAs, body: null, mention_user_ids: [] } : m,
        ),
      };
    case "typing":
      return { ...state, typing: { ...state.typing, [action.userId]: { name: action.name, until: action.until } } };
    case "typingStopped":
      return withoutTyping(state, action.userId);
    case "typingSwept": {
      const kept = Object.entries(state.typing).filter(([, e]) => e.until > action.now);
      return kept.length === Object.keys(state.typing).length ? state : { ...state, typing: Object.fromEntries(kept) };
    }
    case "pendingAdded":
      return { ...state, pending: [...state.pending, action.entry] };
    case "pendingSending":
      return withPending(state, action.key, { status: "sending", error: null });
    case "pendingSent":
      return withMessages({ ...state, pending: state.pending.filter((p) => p.key !== action.key) }, [action.message]);
    case "pendingFailed":
      return withPending(state, action.key, { status: "failed", error: action.error, retryable: action.retryable ?? true });
    case "pendingDiscarded":
      return { ...state, pending: state.pending.filter((p) => p.key !== action.key) };
    case "notice":
      return { ...state, notice: action.text };
  }
}

const plusOne = (seq: string): string | null => (/^\d+$/.test(seq) ? (BigInt(seq) + 1n).toString() : null);

export interface EventOutcome {
  action: ConversationAction | null;
  // The messages have a gap to fetch: a message past the next seq, or one
  // the event does not carry whole.
  fillGap: boolean;
}

// What a live event of conversation `id` does, given the messages shown and the time now.
export function readEvent(event: ChatEvent, messages: readonly Message[], id: string, now: number): EventOutcome {
  const none: EventOutcome = { action: null, fillGap: false };
  if (event.kind === "CHAT_MESSAGE_CREATED") {
    const read = readCreatedMessage(event, id);
    if ("error" in read) return dropped(event.kind, read.error) ?? none;
    const { message } = read;
    const last = lastSeq(messages);
    const next = last === null ? null : plusOne(last);
    if (event.complete === false || (last !== null && next !== null && compareSeq(message.seq, next) > 0)) {
      return { action: { type: "typingStopped", userId: message.author_user_id }, fillGap: true };
    }
    return { action: { type: "messageArrived", message }, fillGap: false };
  }
  if (event.kind === "CHAT_MESSAGE_DELETED") {
    const deletion = readDeletion(event);
    if (!deletion) return dropped(event.kind, "message_id or deleted_as") ?? none;
    return { action: { type: "messageDeleted", ...deletion }, fillGap: false };
  }
  if (event.kind === "CHAT_TYPING") {
    const read = readKind(event, "CHAT_TYPING");
    // A typing event without a user it names changes nothing.
    if ("fault" in read) return departsAt(read.fault, "user") ? none : (dropped(event.kind, read.fault) ?? none);
    const typing = read.event;
    const user = typing.user;
    if (user.user_id === "") return none;
    if (typing.typing !== true) return { action: { type: "typingStopped", userId: user.user_id }, fillGap: false };
    // The sender's own expiry, kept within bounds so a wrong clock neither flickers nor sticks.
    const said = Date.parse(String(typing.occurred_at ?? "")) + Number(typing.expires_in ?? 0) * 1000;
    const until = Math.min(now + TYPING_MAX_MS, Math.max(now + TYPING_MIN_MS, Number.isFinite(said) ? said : 0));
    return { action: { type: "typing", userId: user.user_id, name: userDisplayName(user), until }, fillGap: false };
  }
  return { action: null, fillGap: false };
}

export type Outgoing = { body: string; emotes: Emote[] } | { refused: string };

// A draft as it goes out: its body with shortcodes expanded and the emotes it
// names, a refusal to show when the emotes take it over the limit, or null
// when there is nothing to send (the composer itself shows an over-long draft).
export function outgoingMessage(draft: string, entries: readonly EmoteEntry[], chosen: ReadonlyMap<string, EmoteEntry>): Outgoing | null {
  const text = draft.trim();
  if (text === "" || text.length > MAX_BODY) return null;
  const body = expandShortcodes(text, entries, chosen);
  if (body.length > MAX_BODY) return { refused: `With its emotes this message is ${body.length} characters, over the ${MAX_BODY} limit.` };
  const byId = new Map<string, Emote>();
  for (const e of entries) if (!byId.has(e.emote.id)) byId.set(e.emote.id, e.emote);
  const emotes: Emote[] = [];
  for (const m of body.matchAll(EMOTE_TOKEN)) {
    const emote = byId.get(m[2]);
    if (emote && !emotes.includes(emote)) emotes.push(emote);
  }
  return { body, emotes };
}
