// @vitest-environment jsdom
// Realtime events that arrive together, on the whole page: a batch is one
// read per kind and one redraw, and the next batch's reads wait for the
// answers of the one before. Order and counts only; the clock is the test's.
import { act, cleanup, fireEvent, screen, within } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { removeFakeBridge } from "../test/fakeBridge";
import { deferred, settle } from "../test/launcherFixture";
import type { Friend } from "./chatTypes";
import { EVENT_BATCH_MS } from "./eventBatch";
import { advance, direct, message, openChat, page } from "./test/chatFixture";

const redraws = vi.hoisted(() => ({ FriendsList: 0, ConversationView: 0 }));

// Each counts the renders of the real component (its hooks run in the wrapper).
vi.mock("./FriendsList", async (importOriginal) => {
  const real = await importOriginal<typeof import("./FriendsList")>();
  return {
    ...real,
    FriendsList: () => {
      redraws.FriendsList++;
      return real.FriendsList();
    },
  };
});
vi.mock("./ConversationView", async (importOriginal) => {
  const real = await importOriginal<typeof import("./ConversationView")>();
  return {
    ...real,
    ConversationView: (props: Parameters<typeof real.ConversationView>[0]) => {
      redraws.ConversationView++;
      return real.ConversationView(props);
    },
  };
});

afterEach(() => {
  cleanup();
  removeFakeBridge();
  vi.restoreAllMocks();
});

const switchEntry = (name: string) =>
  within(screen.getByRole("radiogroup", { name: "Show chats, friends or groups" })).getByRole("radio", { name: new RegExp(`^${name}`) });
const presenceChanged = (id: string) => ({ kind: "FRIEND_PRESENCE_CHANGED", user_id: id, state: "ONLINE" });
const emitAll = (emit: (p: Record<string, unknown>) => void, payloads: Record<string, unknown>[]) => act(() => payloads.forEach(emit));

describe("a batch of presence changes", () => {
  it("a thousand friends coming online are one read and one redraw; the next batch waits for its answer", async () => {
    const online = new Set<string>();
    const friend = (i: number): Friend => ({
      user: { user_id: `f${i}`, username: `friend${i}`, display_name: `Friend ${String(i).padStart(4, "0")}` },
      presence: { state: online.has(`f${i}`) ? "ONLINE" : "OFFLINE" },
    });
    let gate: Promise<void> | null = null;
    const chat = await openChat({
      SocialFriendsPresence: async () => {
        const answer = { social: { friendsPresence: Array.from({ length: 1000 }, (_, i) => friend(i)) } };
        if (gate) await gate;
        return answer;
      },
      SocialFriendPresence: ({ user_id }: Record<string, unknown>) => ({
        social: { friendPresence: { state: online.has(String(user_id)) ? "ONLINE" : "OFFLINE" } },
      }),
    });
    fireEvent.click(switchEntry("Friends"));
    await settle();
    expect(screen.getByRole("region", { name: "Offline (1000)" })).toBeTruthy();
    // Only the rows in the column's view exist.
    expect(screen.getAllByText(/^Friend \d{4}$/).length).toBeLessThan(100);

    const emit = (p: Record<string, unknown>) => chat.shell.emit("chat-event", p);
    const reads = () => chat.shell.callsOf("chat_request").map((c) => c.op as string);
    const before = reads().length;
    const held = deferred<void>();
    gate = held.promise;
    redraws.FriendsList = 0;
    for (let i = 0; i < 1000; i++) online.add(`f${i}`);
    emitAll(
      emit,
      Array.from({ length: 1000 }, (_, i) => presenceChanged(`f${i}`)),
    );
    // The batch is still gathering: nothing read, nothing drawn.
    expect(reads().slice(before)).toEqual([]);
    await advance(chat.clock, EVENT_BATCH_MS);
    expect(reads().slice(before)).toEqual(["SocialFriendsPresence"]);
    expect(redraws.FriendsList).toBe(0);

    // Two go offline again while the first answer is out: their read waits.
    online.delete("f1");
    online.delete("f2");
    emitAll(emit, [presenceChanged("f1"), presenceChanged("f2"), presenceChanged("f1")]);
    await advance(chat.clock, EVENT_BATCH_MS);
    expect(reads().slice(before)).toEqual(["SocialFriendsPresence"]);

    gate = null;
    await act(async () => {
      held.resolve();
      await settle();
    });
    expect(reads().slice(before)).toEqual(["SocialFriendsPresence", "SocialFriendsPresence"]);
    // One redraw per answered batch.
    expect(redraws.FriendsList).toBe(2);
    expect(screen.getByRole("region", { name: "Online (998)" })).toBeTruthy();
    expect(screen.getByRole("region", { name: "Offline (2)" })).toBeTruthy();

    // A change alone is read with the friend's own query.
    online.add("f1");
    chat.event(presenceChanged("f1"));
    await settle();
    expect(reads().slice(before)).toEqual(["SocialFriendsPresence", "SocialFriendsPresence", "SocialFriendPresence"]);
    expect(chat.sent("SocialFriendPresence")).toEqual([{ user_id: "f1" }]);
    expect(screen.getByRole("region", { name: "Online (999)" })).toBeTruthy();
  });
});

describe("a burst of messages", () => {
  it("is drawn in one redraw, and read again as one conversation and one unread total", async () => {
    const newest = { n: 2 };
    const chat = await openChat({
      ChatConversations: { chat: { conversations: page([direct("c1", { last_read_seq: "2" })]), unreadTotal: 0 } },
      ChatMessages: { chat: { messages: page([message(2), message(1)]) } },
      ChatConversation: () => ({ chat: { conversation: direct("c1", { last_read_seq: "2", unread_count: newest.n - 2 }) } }),
      ChatUnreadTotal: () => ({ chat: { unreadTotal: newest.n - 2 } }),
    });
    fireEvent.click(screen.getByRole("button", { name: /Name c1/ }));
    await settle();
    const seqs = () => [...document.querySelectorAll("[data-seq]")].map((e) => e.getAttribute("data-seq"));
    expect(seqs()).toEqual(["1", "2"]);

    const reads = () => chat.shell.callsOf("chat_request").map((c) => c.op as string);
    const before = reads().length;
    redraws.ConversationView = 0;
    const created = (seq: number) => ({
      kind: "CHAT_MESSAGE_CREATED",
      conversation_id: "c1",
      message_id: `m${seq}`,
      seq: String(seq),
      author: { user_id: "u2", display_name: "Bo" },
      body: `live ${seq}`,
      complete: true,
      created_at: new Date(1_700_000_000_000 + seq * 60_000).toISOString(),
    });
    newest.n = 14;
    emitAll(
      (p) => chat.shell.emit("chat-event", p),
      Array.from({ length: 12 }, (_, i) => created(3 + i)),
    );
    expect(seqs()).toEqual(["1", "2"]);
    expect(redraws.ConversationView).toBe(0);

    act(() => chat.clock.advance(EVENT_BATCH_MS));
    // The messages themselves: one redraw, before any answer.
    expect(redraws.ConversationView).toBe(1);
    expect(seqs()).toEqual(Array.from({ length: 14 }, (_, i) => String(i + 1)));
    await settle();
    // Then one read of the conversation and one of the total, answered in one redraw.
    expect(reads().slice(before)).toEqual(["ChatConversation", "ChatUnreadTotal"]);
    expect(chat.sent("ChatConversation").at(-1)).toEqual({ id: "c1" });
    expect(redraws.ConversationView).toBe(2);
    expect(screen.getByRole("radio", { name: /^Chats/ }).textContent).toContain("12");
  });
});
