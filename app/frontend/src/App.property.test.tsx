// @vitest-environment jsdom
// Whatever the back end sends as an event and whatever the chat service
// relays, shaped as the contract says or not: the page's root stays, no part
// or view fails to render, and every view can still be shown.
import { act, cleanup, fireEvent, screen, within } from "@testing-library/react";
import fc from "fast-check";
import { afterEach, expect, it, vi } from "vitest";
import { payloadRecords, payloadShapes, type EventName, type PayloadShape } from "./api/generated/contract";
import { emptyChatAnswers } from "./test/chatService";
import { takeShapeFaults } from "./test/contractShapes";
import { removeFakeBridge } from "./test/fakeBridge";
import { settle } from "./test/launcherFixture";
import { mountPage, windowIsWhole } from "./test/wholePage";

afterEach(() => {
  cleanup();
  removeFakeBridge();
  vi.restoreAllMocks();
});

const junk = fc.constantFrom<unknown>(null, 0, -1, 1.5, "", "x", true, {}, [], [null], { kind: "plan" });

// A value of the shape, as the back end writes it.
function shaped(shape: PayloadShape): fc.Arbitrary<unknown> {
  switch (shape.type) {
    case "string":
      return fc.constantFrom("", "c1", "u1", "Tool.EXE", "/home/ada/Projects/World", "x".repeat(300));
    case "integer":
      return fc.oneof(fc.nat(5), fc.nat());
    case "number":
      return fc.double({ noNaN: true, noDefaultInfinity: true });
    case "boolean":
      return fc.boolean();
    case "null":
      return fc.constant(null);
    case "json":
      return fc.jsonValue({ maxDepth: 2 });
    case "literal":
      return fc.constant(shape.value);
    case "words":
      return fc.constantFrom(...shape.words, "unknown-word");
    case "nullable":
      return fc.oneof(fc.constant(null), shaped(shape.of));
    case "array":
      return fc.array(shaped(shape.of), { maxLength: 3 });
    case "map":
      return fc.dictionary(fc.constantFrom("a", "b"), shaped(shape.of), { maxKeys: 2 });
    case "tuple":
      return fc.tuple(...shape.items.map(shaped));
    case "union":
      return fc.oneof(...shape.of.map(shaped));
    case "ref":
      return shaped(payloadRecords[shape.name]);
    case "object": {
      const fields = Object.fromEntries(shape.fields.map((f) => [f.key, shaped(f.shape)]));
      const required = shape.fields.filter((f) => !f.optional).map((f) => f.key);
      return fc.record(fields, { requiredKeys: required });
    }
  }
}

// A value of the shape with one place broken: a field missing, of another
// kind, or broken further down.
function broken(shape: PayloadShape): fc.Arbitrary<unknown> {
  switch (shape.type) {
    case "ref":
      return broken(payloadRecords[shape.name]);
    case "nullable":
      return broken(shape.of);
    case "union":
      return fc.oneof(junk, ...shape.of.map(broken));
    case "array":
      return fc.oneof(
        junk,
        fc.tuple(fc.array(shaped(shape.of), { maxLength: 2 }), broken(shape.of)).map(([good, bad]) => [...good, bad]),
      );
    case "object": {
      if (shape.fields.length === 0) return junk;
      return fc.oneof(
        junk,
        fc
          .tuple(shaped(shape) as fc.Arbitrary<Record<string, unknown>>, fc.nat(shape.fields.length - 1), fc.boolean())
          .chain(([value, at, drop]) => {
            const field = shape.fields[at];
            if (drop) {
              const rest = { ...value };
              delete rest[field.key];
              return fc.constant(rest);
            }
            return fc.oneof(junk, broken(field.shape)).map((bad) => ({ ...value, [field.key]: bad }));
          }),
      );
    }
    default:
      return junk;
  }
}

const either = (shape: PayloadShape) => fc.oneof(shaped(shape), broken(shape));

const events = Object.keys(payloadShapes) as EventName[];
const event = fc.constantFrom(...events).chain((name) => either(payloadShapes[name]).map((payload) => ({ name, payload })));

// A JSON value with one place broken: a key gone, or a value of another kind.
function mutated(good: unknown): fc.Arbitrary<unknown> {
  if (Array.isArray(good) && good.length > 0)
    return fc.oneof(
      junk,
      fc.nat(good.length - 1).chain((i) => mutated(good[i]).map((v) => good.map((x, k) => (k === i ? v : x)))),
    );
  if (typeof good === "object" && good !== null && Object.keys(good).length > 0) {
    const value = good as Record<string, unknown>;
    return fc.oneof(
      junk,
      fc.tuple(fc.constantFrom(...Object.keys(value)), fc.boolean()).chain(([key, drop]) => {
        if (!drop) return mutated(value[key]).map((v) => ({ ...value, [key]: v }));
        const rest = { ...value };
        delete rest[key];
        return fc.constant(rest);
      }),
    );
  }
  return junk;
}

// The chat service's answers, each as the page's tests give them or broken;
// the page's own check of them is not used to make them.
const chatValue = (good: unknown) => fc.oneof({ arbitrary: fc.constant(good), weight: 2 }, { arbitrary: mutated(good), weight: 3 });
const message = (id: string, seq: string) =>
  fc.record({
    id: fc.oneof(fc.constant(id), junk),
    conversation_id: fc.constant("c1"),
    seq: fc.oneof(fc.constant(seq), junk),
    author_user_id: fc.oneof(fc.constant("u2"), junk),
    author: fc.oneof(fc.constant({ user_id: "u2", display_name: "Bo" }), junk),
    body: fc.oneof(fc.constant("Up for a round?"), junk),
    created_at: fc.oneof(fc.constant("2026-01-01T00:00:00Z"), junk),
  });
const conversation = {
  id: "c1",
  kind: "DIRECT",
  other_user: { user_id: "u2", display_name: "Bo" },
  unread_count: 1,
  last_message: { author_user_id: "u2", body: "Up for a round?" },
  prefs: { pinned: false, muted: false },
};
const pageOf = (items: unknown[]) => ({ items, page_info: { end_cursor: null, has_next_page: false } });
const chatAnswers = fc.record({
  ...Object.fromEntries(Object.entries(emptyChatAnswers).map(([op, good]) => [op, chatValue(good)])),
  ChatConversations: chatValue({ chat: { conversations: pageOf([conversation]), unreadTotal: 1 } }),
  ChatConversation: chatValue({ chat: { conversation } }),
  ChatMessages: fc.tuple(message("m1", "1"), message("m2", "2")).chain((items) => chatValue({ chat: { messages: pageOf(items) } })),
  SocialFriendsPresence: chatValue({
    social: { friendsPresence: [{ user: { user_id: "u3", username: "cy" }, presence: { state: "ONLINE" } }] },
  }),
  SocialFriendRequests: chatValue({ social: { requests: pageOf([{ id: "r1", from: { user_id: "u4" }, to: { user_id: "u1" } }]) } }),
  InvitesMine: chatValue({
    invites: { mine: { generation: 1, invited_by: { username: "bo" }, codes: [{ code: "AB12", created_at: "2026-01-01T00:00:00Z" }] } },
  }),
  ChatEmotes: chatValue({ chat: { emotes: { personal: [{ id: "e1", shortcode: "wave" }], groups: [] } } }),
});

const views = ["Friends & Chat", "Invite friends", "Create", "Downloads", "Settings", "Profile"];
const step = fc.oneof(
  { arbitrary: event.map((e) => ({ kind: "event" as const, ...e })), weight: 4 },
  { arbitrary: fc.constantFrom(...views).map((view) => ({ kind: "view" as const, view })), weight: 1 },
);

// Shows a view through its sidebar entry, if the entry is there now.
function showView(name: string): void {
  const sidebar = screen.queryByRole("navigation", { name: "Sidebar", hidden: true });
  const entry = sidebar && within(sidebar).queryAllByRole("button", { name: new RegExp(`^${name}`), hidden: true })[0];
  if (entry) fireEvent.click(entry);
}

it("no event or relayed answer of any shape unmounts the root or leaves a part broken", async () => {
  vi.spyOn(console, "warn").mockImplementation(() => {});
  const error = vi.spyOn(console, "error").mockImplementation(() => {});
  await fc.assert(
    fc.asyncProperty(chatAnswers, fc.array(step, { minLength: 1, maxLength: 8 }), async (answers, steps) => {
      cleanup();
      const shell = mountPage(answers);
      await screen.findByRole("navigation", { name: "Sidebar" });
      await act(() => settle());
      // The conversation is opened, so that its messages are asked for.
      act(() => shell.emit("chat-open", { conversationId: "c1" }));
      await act(() => settle());
      for (const s of steps) {
        if (s.kind === "event") act(() => shell.emit(s.name, s.payload));
        else act(() => showView(s.view));
        await act(() => settle());
        expect(document.body.textContent, "a part that failed").not.toContain("ran into a problem");
        expect(document.body.childElementCount, "the root").toBeGreaterThan(0);
      }
      // Back in a session, every view still shows.
      act(() => shell.emit("session-changed", { session: { authenticated: true, user_handle: "ada" }, reason: "expired" }));
      act(() => shell.emit("login-finished", { session: { authenticated: true, user_handle: "ada" }, error: null }));
      await act(() => settle());
      for (const view of views) {
        act(() => showView(view));
        await act(() => settle());
      }
      windowIsWhole();
      expect(error.mock.calls.filter((c) => String(c[0]).includes("failed to render"))).toEqual([]);
      takeShapeFaults();
      cleanup();
      removeFakeBridge();
    }),
    { seed: 148, numRuns: 40 },
  );
}, 240_000);
