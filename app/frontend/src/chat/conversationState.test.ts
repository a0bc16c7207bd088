// @vitest-environment node
// The open conversation's state rules alone: pages, live events, typing,
// the sending queue and how a draft goes out.
import { describe, expect, it } from "vitest";
import type { ChatEvent, Emote, Message, Page } from "./chatTypes";
import {
  conversationReducer,
  openingConversation,
  outgoingMessage,
  readEvent,
  type ConversationAction,
  type ConversationState,
  type PendingMessage,
} from "./conversationState";
import type { EmoteEntry } from "./emotes";

const message = (seq: number | string, o: Partial<Message> = {}): Message => ({
  id: `m${seq}`,
  conversation_id: "c1",
  seq: String(seq),
  author_user_id: "u1",
  body: `body ${seq}`,
  created_at: "2026-01-01T00:00:00Z",
  ...o,
});
// Pages come newest first.
const page = (seqs: number[], more: boolean): Page<Message> => ({
  items: seqs.map((s) => message(s)),
  page_info: { end_cursor: null, has_next_page: more },
});
const run = (actions: ConversationAction[], from: ConversationState = openingConversation) => actions.reduce(conversationReducer, from);
const seqs = (s: ConversationState) => s.messages.map((m) => m.seq);

describe("the pages of messages", () => {
  it("shows the first page oldest first and keeps what a later reload of it cannot know", () => {
    const first = run([{ type: "firstPage", page: page([3, 2], true) }]);
    expect(first).toMatchObject({ loading: false, hasEarlier: true, loadError: null });
    expect(seqs(first)).toEqual(["2", "3"]);
    // Older pages to the very start, then the newest page again and a failed reload.
    const later = run(
      [
        { type: "earlierPage", page: page([1], false) },
        { type: "firstPage", page: page([4, 3], true) },
        { type: "firstPageFailed", error: "down" },
      ],
      first,
    );
    expect(later).toMatchObject({ hasEarlier: false, loadError: null });
    expect(seqs(later)).toEqual(["1", "2", "3", "4"]);
  });

  it("reports a first page that failed, and merges by seq, a repeat kept once", () => {
    expect(run([{ type: "firstPageFailed", error: "down" }])).toMatchObject({ loading: false, loadError: "down", messages: [] });
    const merged = run([
      { type: "messages", messages: [message(10), message(12)] },
      { type: "messages", messages: [message(11), message(12, { body: "edited" })] },
    ]);
    expect(seqs(merged)).toEqual(["10", "11", "12"]);
    expect(merged.messages[2].body).toBe("edited");
    const same = run([{ type: "messages", messages: [] }], merged);
    expect(same).toBe(merged);
  });
});

describe("live events", () => {
  const now = Date.parse("2026-01-01T00:00:00Z");
  const shown = [message(9), message(10)];
  const created = (o: Record<string, unknown>): ChatEvent => ({
    kind: "CHAT_MESSAGE_CREATED",
    conversation_id: "c1",
    message_id: "new",
    author: { user_id: "u2", display_name: "Ada" },
    body: "hi",
    created_at: "2026-01-01T00:00:01Z",
    ...o,
  });
  const typing = (o: Record<string, unknown>): ChatEvent => ({
    kind: "CHAT_TYPING",
    conversation_id: "c1",
    user: { user_id: "u2", display_name: "Ada" },
    typing: true,
    occurred_at: "2026-01-01T00:00:00Z",
    ...o,
  });

  it.each([
    ["the next seq", created({ seq: 11 }), shown, false],
    ["a repeat of the last", created({ seq: 10 }), shown, false],
    ["one past the next", created({ seq: 12 }), shown, true],
    ["one the event does not carry whole", created({ seq: 11, complete: false }), shown, true],
    ["the first of an empty conversation", created({ seq: 500 }), [], false],
    ["one after a seq that is no number", created({ seq: 99 }), [message("x")], false],
  ])("a message created as %s %#", (_, event, messages, gap) => {
    const outcome = readEvent(event, messages, "c1", now);
    expect(outcome.fillGap).toBe(gap);
    expect(outcome.action).toMatchObject(gap ? { type: "typingStopped", userId: "u2" } : { type: "messageArrived" });
  });

  it("turns an arrived message into the conversation's own and ends its author's typing", () => {
    const { action } = readEvent(created({ seq: 11, mention_user_ids: ["u1"] }), shown, "c1", now);
    expect(action).toEqual({
      type: "messageArrived",
      message: {
        id: "new",
        conversation_id: "c1",
        seq: "11",
        author_user_id: "u2",
        author: { user_id: "u2", display_name: "Ada" },
        body: "hi",
        mention_user_ids: ["u1"],
        created_at: "2026-01-01T00:00:01Z",
        deleted: false,
        deleted_as: null,
        emotes: [],
      },
    });
    const typingThenMessage = run([{ type: "typing", userId: "u2", name: "Ada", until: now + 5000 }, action!]);
    expect(typingThenMessage.typing).toEqual({});
    expect(seqs(typingThenMessage)).toEqual(["11"]);
  });

  it.each([
    ["as long as the sender says", { expires_in: 5 }, now + 5_000],
    ["at most 15 s", { expires_in: 600 }, now + 15_000],
    ["at least 1 s when already over", { occurred_at: "2025-12-31T23:59:00Z", expires_in: 5 }, now + 1_000],
    ["at least 1 s without a time", { occurred_at: undefined, expires_in: 5 }, now + 1_000],
  ])("shows typing %s", (_, o, until) => {
    expect(readEvent(typing(o), [], "c1", now).action).toEqual({ type: "typing", userId: "u2", name: "Ada", until });
  });

  it("ends typing, deletes, and ignores what it cannot place", () => {
    expect(readEvent(typing({ typing: false }), [], "c1", now).action).toEqual({ type: "typingStopped", userId: "u2" });
    expect(readEvent(typing({ user: {} }), [], "c1", now)).toEqual({ action: null, fillGap: false });
    expect(readEvent({ kind: "CHAT_REACTION", conversation_id: "c1" }, [], "c1", now)).toEqual({ action: null, fillGap: false });
    const deleted = readEvent({ kind: "CHAT_MESSAGE_DELETED", message_id: "m10", deleted_as: "MODERATOR" }, shown, "c1", now);
    const after = run([{ type: "messages", messages: [message(10, { mention_user_ids: ["u1"] })] }, deleted.action!]);
    expect(after.messages[0]).toMatchObject({ deleted: true, deleted_as: "MODERATOR", body: null, mention_user_ids: [] });
  });

  it("sweeps out typing that ran out, and changes nothing when none did", () => {
    const two = run([
      { type: "typing", userId: "u2", name: "Ada", until: 2000 },
      { type: "typing", userId: "u3", name: "Bo", until: 5000 },
    ]);
    expect(Object.keys(run([{ type: "typingSwept", now: 2000 }], two).typing)).toEqual(["u3"]);
    expect(run([{ type: "typingSwept", now: 1999 }], two)).toBe(two);
  });
});

describe("the sending queue", () => {
  it("marks a failed send, clears the failure on retry, and trades the bubble for the message", () => {
    const entry: PendingMessage = { key: "k1", body: "hi", emotes: [], status: "sending", error: null };
    const failed = run([
      { type: "pendingAdded", entry },
      { type: "pendingAdded", entry: { ...entry, key: "k2" } },
      { type: "pendingFailed", key: "k1", error: "Rate limited" },
    ]);
    expect(failed.pending.map((p) => [p.key, p.status, p.error])).toEqual([
      ["k1", "failed", "Rate limited"],
      ["k2", "sending", null],
    ]);
    const retried = run([{ type: "pendingSending", key: "k1" }], failed);
    expect(retried.pending[0]).toMatchObject({ status: "sending", error: null });
    const sent = run(
      [
        { type: "pendingSent", key: "k1", message: message(7) },
        { type: "pendingDiscarded", key: "k2" },
      ],
      retried,
    );
    expect(sent.pending).toEqual([]);
    expect(seqs(sent)).toEqual(["7"]);
  });
});

describe("a draft as it goes out", () => {
  const wave: Emote = { id: "1", shortcode: "wave" };
  const otherWave: Emote = { id: "2", shortcode: "wave" };
  const entries: EmoteEntry[] = [
    { shortcode: "wave", emote: wave, source: "published" },
    { shortcode: "wave", emote: otherWave, source: "personal" },
  ];
  const none = new Map<string, EmoteEntry>();

  it.each([
    ["nothing but spaces", "   "],
    ["over the limit as typed", "x".repeat(2001)],
  ])("sends %s nowhere", (_, draft) => {
    expect(outgoingMessage(draft, entries, none)).toBeNull();
  });

  it("trims the draft, expands shortcodes (the picked emote first) and names each emote once", () => {
    expect(outgoingMessage("  hi :wave: :wave:  ", entries, none)).toEqual({ body: "hi <:wave:1> <:wave:1>", emotes: [wave] });
    const picked = new Map([["wave", entries[1]]]);
    expect(outgoingMessage("hi :wave:", entries, picked)).toEqual({ body: "hi <:wave:2>", emotes: [otherWave] });
  });

  it("refuses a draft that its emotes take over the limit, saying by how much", () => {
    const draft = "x".repeat(1992) + " :wave:";
    expect(outgoingMessage(draft, entries, none)).toEqual({
      refused: "With its emotes this message is 2002 characters, over the 2000 limit.",
    });
  });
});
