// @vitest-environment jsdom
// Whatever the chat service sends as an event, the page reads it without
// throwing and what it keeps renders: a malformed event is dropped, never
// handed to a component.
import { cleanup, render } from "@testing-library/react";
import fc from "fast-check";
import { afterEach, describe, expect, it, vi } from "vitest";
import { readChatEvent } from "./chatEventFields";
import { conversationReducer, openingConversation, readEvent } from "./conversationState";
import type { Message } from "./chatTypes";
import { MessageRow } from "./MessageRow";

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

const kinds = ["CHAT_MESSAGE_CREATED", "CHAT_MESSAGE_DELETED", "CHAT_TYPING", "CHAT_UNREAD"];
// Each field the page reads: any JSON, or a value of the right type (with
// emote codes in bodies, which make the emote lookups run).
const anyOr = (good: fc.Arbitrary<unknown>) => fc.oneof(fc.jsonValue(), good);
const user = fc.record({ user_id: anyOr(fc.string()), display_name: anyOr(fc.string()) }, { requiredKeys: [] });
const emote = fc.record({ id: anyOr(fc.constant("e1")), shortcode: anyOr(fc.constant("wave")) }, { requiredKeys: [] });
const event = fc.record(
  {
    kind: anyOr(fc.constantFrom(...kinds)),
    conversation_id: anyOr(fc.constant("c1")),
    message_id: anyOr(fc.string()),
    seq: anyOr(fc.oneof(fc.constant("1"), fc.nat().map(String))),
    body: anyOr(fc.oneof(fc.string(), fc.constant("hi <:wave:e1> there"), fc.constant(":wave:"))),
    author: anyOr(user),
    user: anyOr(user),
    emotes: anyOr(fc.oneof(fc.array(emote), fc.constant({}))),
    mention_user_ids: anyOr(fc.array(fc.string())),
    created_at: anyOr(fc.constant("2026-01-01T00:00:00Z")),
    deleted_as: anyOr(fc.constantFrom("MODERATOR", null)),
    typing: anyOr(fc.boolean()),
    expires_in: anyOr(fc.nat()),
    complete: anyOr(fc.boolean()),
  },
  { requiredKeys: [] },
);
const payload = fc.oneof(fc.jsonValue(), event);

const shown: Message[] = [
  { id: "m0", conversation_id: "c1", seq: "0", author_user_id: "u1", body: "first", created_at: "2026-01-01T00:00:00Z" },
];

describe("chat events of any shape", () => {
  it("are read without throwing, and what the page keeps renders", () => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    fc.assert(
      fc.property(payload, (p) => {
        const e = readChatEvent(p);
        if (!e) return;
        const { action } = readEvent(e, shown, "c1", 0);
        if (!action) return;
        const state = conversationReducer({ ...openingConversation, loading: false, messages: shown }, action);
        for (const m of state.messages) {
          const { unmount } = render(
            <MessageRow message={m} compact={false} mine={false} mentionsMe={false} canDelete={false} onDelete={() => {}} />,
          );
          unmount();
        }
      }),
      { seed: 138, numRuns: 400 },
    );
  });

  it("drops and logs the shapes that blanked the page", () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const base = { kind: "CHAT_MESSAGE_CREATED", conversation_id: "c1", message_id: "m1", seq: "1", author: { user_id: "u2" } };
    for (const bad of [
      { ...base, body: 0 },
      { ...base, body: "hi <:wave:e1>", emotes: {} },
      { ...base, seq: { n: 1 } },
      { ...base, author: "u2" },
    ])
      expect(readEvent(readChatEvent(bad)!, shown, "c1", 0).action).toBeNull();
    expect(readChatEvent(null)).toBeNull();
    expect(readChatEvent([{ kind: "CHAT_UNREAD" }])).toBeNull();
    expect(warn).toHaveBeenCalledTimes(6);
    expect(String(warn.mock.calls[0][0])).toContain("dropped a malformed CHAT_MESSAGE_CREATED event: body");
  });

  const created = { kind: "CHAT_MESSAGE_CREATED", conversation_id: "c1", message_id: "m1", seq: "1", author: { user_id: "u2" } };

  // Each kind the contract gives a form is read as that form: what departs
  // from it is dropped and logged with the field, what reads is acted on.
  it.each([
    ["a created message", { ...created }, "messageArrived", null],
    ["a created message with an emote without its id", { ...created, emotes: [{ shortcode: "wave" }] }, null, "emotes[0].id: missing"],
    ["a created message with a numeric mention", { ...created, mention_user_ids: [7] }, null, "mention_user_ids[0]: a text expected"],
    ["a created message with an empty author id", { ...created, author: { user_id: "" } }, null, "author.user_id: empty"],
    ["a created message with a seq that is no number", { ...created, seq: "1a" }, null, "seq"],
    ["a deletion", { kind: "CHAT_MESSAGE_DELETED", message_id: 5, deleted_as: "MODERATOR" }, "messageDeleted", null],
    ["a deletion without its message", { kind: "CHAT_MESSAGE_DELETED" }, null, "message_id or deleted_as"],
    ["a deletion by a number", { kind: "CHAT_MESSAGE_DELETED", message_id: "m1", deleted_as: 3 }, null, "message_id or deleted_as"],
    ["typing", { kind: "CHAT_TYPING", user: { user_id: "u2" }, typing: true, expires_in: "5" }, "typing", null],
    [
      "typing with an expiry of the wrong type",
      { kind: "CHAT_TYPING", user: { user_id: "u2" }, typing: true, expires_in: {} },
      null,
      "expires_in",
    ],
    // Without the user it names, a typing event changes nothing and is not logged.
    ["typing without its user", { kind: "CHAT_TYPING", typing: true }, null, undefined],
  ])("%s", (_, payload, action, logged) => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const event = readChatEvent(payload);
    expect(event).not.toBeNull();
    expect(readEvent(event!, shown, "c1", 0).action?.type ?? null).toBe(action);
    if (logged === undefined || logged === null) expect(warn).not.toHaveBeenCalled();
    else expect(String(warn.mock.calls[0]?.[0])).toContain(`dropped a malformed ${payload.kind} event: ${logged}`);
  });

  it("passes on any other kind as it came, and refuses what has no kind", () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const other = { kind: "SOMETHING_NEW", body: 0, author: "u2", nested: { a: [1] } };
    expect(readChatEvent(other)).toBe(other);
    expect(readEvent(other, shown, "c1", 0).action).toBeNull();
    expect(warn).not.toHaveBeenCalled();
    for (const bad of [{ kind: 1 }, { body: "x" }, "CHAT_UNREAD"]) expect(readChatEvent(bad)).toBeNull();
    expect(String(warn.mock.calls[0]?.[0])).toContain("dropped a malformed chat-event event");
  });
});
