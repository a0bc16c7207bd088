// @vitest-environment jsdom
// One open conversation on the whole page: live events and gap fills,
// typing, and sending with emotes, limits and retries.
import { act, cleanup, fireEvent, screen, within } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { removeFakeBridge } from "../test/fakeBridge";
import { settle } from "../test/launcherFixture";
import { advance, direct, message, openChat, page } from "./test/chatFixture";
import type { Emote } from "./chatTypes";

afterEach(() => {
  cleanup();
  removeFakeBridge();
  vi.restoreAllMocks();
});

const conversations = { chat: { conversations: page([direct("c1", { last_read_seq: "10" })]), unreadTotal: 0 } };
const history = (seqs: number[]) => ({ chat: { messages: page([...seqs].reverse().map((s) => message(s))) } });

async function openConversation(answers: Record<string, unknown> = {}, overrides = {}) {
  const chat = await openChat({ ChatConversations: conversations, ChatMessages: history([9, 10]), ...answers }, overrides);
  fireEvent.click(screen.getByRole("button", { name: /Name c1/ }));
  await settle();
  return chat;
}

const created = (seq: number, o: Record<string, unknown> = {}) => ({
  kind: "CHAT_MESSAGE_CREATED",
  conversation_id: "c1",
  message_id: `m${seq}`,
  seq: String(seq),
  author: { user_id: "u2", display_name: "Bo" },
  body: `live ${seq}`,
  created_at: new Date(1_700_000_000_000 + seq * 60_000).toISOString(),
  ...o,
});
const shownSeqs = () => [...document.querySelectorAll("[data-seq]")].map((e) => e.getAttribute("data-seq"));

describe("live events", () => {
  it("a message after a gap fills it; the next one is appended; a repeat is kept once", async () => {
    const chat = await openConversation();
    expect(shownSeqs()).toEqual(["9", "10"]);
    chat.event(created(11));
    chat.event(created(11));
    expect(shownSeqs()).toEqual(["9", "10", "11"]);
    expect(chat.sent("ChatMessages")).toHaveLength(1);

    chat.event(created(13));
    await settle();
    expect(chat.sent("ChatMessages").at(-1)).toEqual({ conversation_id: "c1", after_seq: "11", first: 100 });
  });

  it("a gap of 12 after 10 asks for what follows 10", async () => {
    const chat = await openConversation({
      ChatMessages: (v: Record<string, unknown>) =>
        v.after_seq ? { chat: { messages: page([message(11), message(12)]) } } : history([9, 10]),
    });
    chat.event(created(12));
    await settle();
    expect(chat.sent("ChatMessages")[1]).toEqual({ conversation_id: "c1", after_seq: "10", first: 100 });
    expect(shownSeqs()).toEqual(["9", "10", "11", "12"]);
  });

  it("typing shows at most 15 s, at least 1 s, and the author's message ends it at once", async () => {
    const chat = await openConversation();
    const typing = () => screen.getByTestId("typing").textContent;
    const now = chat.clock.now();
    chat.event({
      kind: "CHAT_TYPING",
      conversation_id: "c1",
      typing: true,
      user: { user_id: "u2", display_name: "Bo" },
      occurred_at: new Date(now).toISOString(),
      expires_in: 60,
    });
    expect(typing()).toBe("Bo is typing…");
    await advance(chat.clock, 14_000);
    expect(typing()).toBe("Bo is typing…");
    await advance(chat.clock, 2_000);
    expect(typing()).toBe("");

    chat.event({
      kind: "CHAT_TYPING",
      conversation_id: "c1",
      typing: true,
      user: { user_id: "u3", display_name: "Cy" },
      occurred_at: new Date(now - 3_600_000).toISOString(),
      expires_in: 5,
    });
    expect(typing()).toBe("Cy is typing…");
    await advance(chat.clock, 500);
    expect(typing()).toBe("Cy is typing…");
    chat.event(created(11, { author: { user_id: "u3", display_name: "Cy" } }));
    expect(typing()).toBe("");
  });
});

const emote = (id: string, shortcode: string): Emote => ({ id, shortcode, download_url: `https://cdn.test/${id}.png` });

describe("sending", () => {
  const field = () => screen.getByRole("combobox", { name: "Message Name c1" }) as HTMLTextAreaElement;
  const type = (text: string) => fireEvent.change(field(), { target: { value: text, selectionStart: text.length } });

  it("a draft whose emotes expand past 2000 characters is refused and kept", async () => {
    const chat = await openConversation({ ChatEmotes: { chat: { emotes: { personal: [emote("12345678901234567890", "wave")] } } } });
    const draft = "x".repeat(1992) + " :wave:";
    expect(draft.length).toBe(2000 - 1);
    type(draft);
    fireEvent.keyDown(field(), { key: "Enter" });
    const expanded = "x".repeat(1992) + " <:wave:12345678901234567890>";
    expect(screen.getByRole("status").textContent).toBe(
      `With its emotes this message is ${expanded.length} characters, over the 2000 limit.`,
    );
    expect(field().value).toBe(draft);
    expect(chat.sent("ChatSendMessage")).toEqual([]);
  });

  it("a failed send keeps its bubble and Retry sends the same key", async () => {
    let fail = true;
    const chat = await openConversation({
      ChatSendMessage: (v: Record<string, unknown>) =>
        fail
          ? Promise.reject({ code: "RATE_LIMITED", reason: null, message: "slow" })
          : { chat: { sendMessage: message(11, { body: v.body as string, author_user_id: "u1" }) } },
    });
    type("hello");
    fireEvent.keyDown(field(), { key: "Enter" });
    await settle();
    expect(screen.getByText("Too many requests. Wait a moment and try again.")).toBeTruthy();
    fail = false;
    fireEvent.click(screen.getByRole("button", { name: "Retry" }));
    await settle();
    const [first, second] = chat.sent("ChatSendMessage");
    expect(first).toMatchObject({ conversation_id: "c1", body: "hello" });
    expect(second.idempotency_key).toBe(first.idempotency_key);
    expect(screen.queryByRole("button", { name: "Retry" })).toBeNull();
    expect(shownSeqs()).toEqual(["9", "10", "11"]);
  });

  it("of two emotes with one shortcode, the one picked is sent", async () => {
    const chat = await openConversation({
      ChatEmotes: {
        chat: {
          emotes: {
            personal: [emote("1", "cat")],
            groups: [{ group_id: "g", group_name: "Cats", emotes: [{ shortcode: "cat", emote: emote("2", "cat") }] }],
          },
        },
      },
      ChatSendMessage: { chat: { sendMessage: message(11) } },
    });
    type(":ca");
    const list = screen.getByRole("listbox", { name: "Insert an emote" });
    const options = within(list).getAllByRole("option");
    expect(options).toHaveLength(2);
    fireEvent.keyDown(field(), { key: "ArrowDown" });
    fireEvent.keyDown(field(), { key: "Enter" });
    expect(field().value).toBe(":cat: ");
    expect(chat.sent("ChatSendMessage")).toEqual([]);
    fireEvent.keyDown(field(), { key: "Enter" });
    await act(async () => settle());
    expect(chat.sent("ChatSendMessage")[0].body).toBe("<:cat:2>");
  });
});
