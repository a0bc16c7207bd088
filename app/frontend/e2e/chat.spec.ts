// The chat store on the real back end, the chat service's answers scripted
// per operation: the unread total reaches the window's badge, and a local
// program's request to open a chat opens the direct conversation.
import { scriptBoot } from "./boot";
import { expect, test } from "./fixtures";
import type { Harness, Json } from "./harness";

test.use({ harnessOptions: { fixturePages: true } });

const page = (items: Json[]) => ({ items, page_info: { end_cursor: null, has_next_page: false } });
const direct = (id: string) => ({ id, kind: "DIRECT", other_user: { user_id: "u7", username: "bo" }, unread_count: 0 });

function scriptChat(harness: Harness) {
  harness.script("current_session", { ok: { authenticated: true, user_handle: "ada" } });
  harness.script("list_peer_access", { ok: { pending: [] } });
  harness.script("get_library", { ok: [] });
  harness.script("chat_connection_status", { ok: { status: "connected" } });
  harness.script("chat_set_unread", { ok: null });
  const op = (name: string, data: Json) => harness.script("chat_request", { ok: data }, { match: { op: name } });
  op("ChatViewer", { identity: { account: { id: "u1", username: "ada", display_name: "Ada" } } });
  op("ChatConversations", { chat: { conversations: page([direct("c1")]), unreadTotal: 2 } });
  op("ChatUnreadTotal", { chat: { unreadTotal: 2 } });
  op("SocialFriendsPresence", { social: { friendsPresence: [] } });
  op("SocialFriendRequests", { social: { requests: page([]) } });
  op("ChatEmotes", { chat: { emotes: { personal: [], published: [], groups: [] } } });
  op("ChatStartDirect", { chat: { startDirect: { id: "dm-7" } } });
  op("ChatConversation", { chat: { conversation: direct("dm-7") } });
}

test("a scripted unread total of 2 reaches the back end as the window's badge", async ({ page: tab, open, harness }) => {
  scriptChat(harness);
  await open("chat.html");
  await expect(tab.getByTestId("authenticated")).toHaveText("true");
  await expect(tab.getByTestId("unread")).toHaveText("2");
  await expect(tab.getByTestId("connection")).toHaveText("connected");
  await harness.waitForCall("chat_set_unread", { count: 2 }, { answered: true });
  const badges = harness
    .calls()
    .filter((c) => c.cmd === "chat_set_unread")
    .map((c) => c.args);
  expect(badges.at(-1)).toEqual({ count: 2 });
});

test("chat-open with a user shows the chat and opens the direct conversation", async ({ page: tab, open, harness }) => {
  scriptChat(harness);
  await open("chat.html");
  await expect(tab.getByTestId("conversations")).toHaveText("c1");
  await expect(tab.getByTestId("view")).toHaveText("game");
  await harness.emit("chat-open", { userId: "u7" });
  await expect(tab.getByTestId("view")).toHaveText("chat");
  await expect(tab.getByTestId("active")).toHaveText("dm-7");
  const start = await harness.waitForCall("chat_request", { op: "ChatStartDirect" }, { answered: true });
  expect(start.args).toEqual({ op: "ChatStartDirect", variables: { user_id: "u7" } });
  await expect(tab.getByTestId("conversations")).toHaveText("dm-7,c1");
});

// The chat view of the built page: the conversation column on a narrow
// window, older pages, the composer's keys and the read mark on the page's
// own clock.
test.describe("the chat view", () => {
  test.use({ harnessOptions: {} });

  const at = (seq: number) => new Date(Date.UTC(2026, 11, 17, 9, 0, seq)).toISOString();
  const msg = (seq: number, author = seq % 3 === 0 ? "u1" : "u7") => ({
    id: `m${seq}`,
    conversation_id: "c1",
    seq: String(seq),
    author_user_id: author,
    author: { user_id: author, display_name: author === "u1" ? "Ada" : "Bo" },
    body: `message number ${seq}`,
    created_at: at(seq),
    emotes: [],
  });
  // Newest first, as the service sends them.
  const newestFirst = (from: number, to: number) => Array.from({ length: to - from + 1 }, (_, i) => msg(to - i));

  function scriptView(harness: Harness, o: { unread?: boolean } = {}) {
    scriptBoot(harness);
    harness.script("current_session", { ok: { authenticated: true, user_handle: "ada" } });
    harness.script("fetch_profile", { ok: { id: "u1", name: "Ada", username: "ada", picture: null, has_access: true } });
    harness.script("game_session_attached", { ok: false });
    // The boot's scripts match on the name alone; these match on the
    // variables too, so they are scripts of their own and the newest wins.
    const op = (name: string, data: Json, variables: Record<string, Json> = {}) =>
      harness.script("chat_request", { ok: data }, { match: { op: name, variables } });
    const conversation = { ...direct("c1"), last_read_seq: o.unread ? "98" : "100", unread_count: o.unread ? 2 : 0, viewer_can_send: true };
    op("ChatConversations", { chat: { conversations: page([conversation]), unreadTotal: o.unread ? 2 : 0 } });
    op("ChatMessages", { chat: { messages: { items: newestFirst(51, 100), page_info: { end_cursor: null, has_next_page: true } } } });
    op(
      "ChatMessages",
      { chat: { messages: { items: newestFirst(1, 50), page_info: { end_cursor: null, has_next_page: false } } } },
      { before_seq: "51" },
    );
    op("ChatEmotes", { chat: { emotes: { personal: [{ id: "42", shortcode: "wave", download_url: null }], published: [], groups: [] } } });
    op("ChatMarkRead", { chat: { markRead: { id: "c1", last_read_seq: "100", unread_count: 0 } } });
    op("ChatSetTyping", { chat: { setTyping: true } });
  }

  test("on a narrow window the conversation replaces the list, and Back brings it back", async ({ page: tab, open, harness }) => {
    scriptView(harness);
    await tab.setViewportSize({ width: 700, height: 700 });
    await open();
    await tab.getByRole("button", { name: /^Friends & Chat/ }).click();
    const list = tab.getByRole("complementary", { name: "Messages" });
    await list.getByRole("button", { name: /bo/ }).click();
    await expect(tab.getByRole("combobox", { name: "Message bo" })).toBeVisible();
    await expect(list).toBeHidden();
    await tab.getByRole("button", { name: "Back", exact: true }).click();
    await expect(list).toBeVisible();
  });

  test("the message list takes the focus from the keyboard and scrolls with the keys", async ({ page: tab, open, harness }) => {
    scriptView(harness);
    await open();
    await tab.getByRole("button", { name: /^Friends & Chat/ }).click();
    await tab.getByRole("complementary", { name: "Messages" }).getByRole("button", { name: /bo/ }).click();
    const area = tab.getByRole("log", { name: "Messages with bo" });
    await expect(tab.locator('[data-seq="100"]')).toBeAttached();
    await area.focus();
    await expect(area).toBeFocused();
    const top = () => area.evaluate((el) => el.scrollTop);
    await tab.keyboard.press("End");
    await expect.poll(top).toBeGreaterThan(0);
    const bottom = await top();
    await tab.keyboard.press("PageUp");
    await expect.poll(top).toBeLessThan(bottom);
    const paged = await top();
    await tab.keyboard.press("ArrowUp");
    await expect.poll(top).toBeLessThan(paged);
    await tab.keyboard.press("Home");
    await expect.poll(top).toBe(0);
  });

  test("loading earlier messages keeps the message in sight where it was", async ({ page: tab, open, harness }) => {
    scriptView(harness);
    await open();
    await tab.getByRole("button", { name: /^Friends & Chat/ }).click();
    await tab.getByRole("complementary", { name: "Messages" }).getByRole("button", { name: /bo/ }).click();
    const area = tab.getByTestId("message-area");
    await expect(tab.locator('[data-seq="100"]')).toBeAttached();
    // Only the messages near the view are drawn: the oldest once at the top.
    // The list may still be settling on its newest message, so the scroll is
    // asked again until the top is in view.
    const anchor = tab.locator('[data-seq="51"]');
    await expect
      .poll(async () => {
        await area.evaluate((el) => (el.scrollTop = 0));
        return anchor.count();
      })
      .toBe(1);
    const offset = () => anchor.evaluate((el) => el.getBoundingClientRect().top);
    const before = await offset();
    await tab.getByRole("button", { name: "Load earlier messages" }).click();
    await expect(tab.locator('[data-seq="50"]')).toBeAttached();
    await expect(tab.getByRole("button", { name: "Load earlier messages" })).toHaveCount(0);
    await expect.poll(async () => Math.abs((await offset()) - before)).toBeLessThan(2);
    // The oldest messages are drawn once they come into view.
    await area.evaluate((el) => (el.scrollTop = 0));
    await expect(tab.locator('[data-seq="1"]')).toBeAttached();
  });

  test("Enter inserts a suggested emote and sends nothing; Shift+Enter breaks the line", async ({ page: tab, open, harness }) => {
    scriptView(harness);
    await open();
    await tab.getByRole("button", { name: /^Friends & Chat/ }).click();
    await tab.getByRole("complementary", { name: "Messages" }).getByRole("button", { name: /bo/ }).click();
    const field = tab.getByRole("combobox", { name: "Message bo" });
    await field.click();
    await field.pressSequentially("hi :wa");
    await expect(tab.getByRole("listbox", { name: "Insert an emote" }).getByRole("option")).toHaveCount(1);
    await field.press("Enter");
    await expect(field).toHaveValue("hi :wave: ");
    await field.press("Shift+Enter");
    await field.pressSequentially("there");
    await expect(field).toHaveValue("hi :wave: \nthere");
    expect(harness.calls().filter((c) => c.cmd === "chat_request" && c.args.op === "ChatSendMessage")).toEqual([]);
  });

  test("the emote picker closed by Escape, or left by Tab, leaves the focus on its button and is gone", async ({
    page: tab,
    open,
    harness,
  }) => {
    scriptView(harness);
    await open();
    await tab.getByRole("button", { name: /^Friends & Chat/ }).click();
    await tab.getByRole("complementary", { name: "Messages" }).getByRole("button", { name: /bo/ }).click();
    const toggle = tab.getByRole("button", { name: "Insert an emote" });
    const picker = tab.getByRole("dialog", { name: "Emotes" });
    for (const leave of ["Escape", "Tab"]) {
      await toggle.focus();
      await tab.keyboard.press("Enter");
      await expect(picker.getByRole("button", { name: ":wave:" })).toBeVisible();
      // Into the picker to its last emote, then out.
      await tab.keyboard.press("Tab");
      await expect(picker.getByRole("button", { name: ":wave:" })).toBeFocused();
      await tab.keyboard.press(leave);
      await expect(picker, `after ${leave}`).toHaveCount(0);
      const focused = await tab.evaluate(() => document.activeElement?.tagName ?? null);
      expect(focused, `focus after ${leave}`).not.toBe("BODY");
      if (leave === "Escape") await expect(toggle).toBeFocused();
      await expect(toggle).toHaveAttribute("aria-expanded", "false");
    }
  });

  test("the read mark goes once the window has had the focus for a second, never while it is blurred", async ({
    page: tab,
    open,
    harness,
  }) => {
    scriptView(harness, { unread: true });
    await tab.clock.install();
    await open();
    await tab.getByRole("button", { name: /^Friends & Chat/ }).click();
    // Deliveries reach the page in order: an event emitted after the focus
    // line lands after it.
    const landed = () => harness.emit("e2e-barrier");
    harness.focus(false);
    await landed();
    await tab.clock.pauseAt(Date.now() + 60_000);
    await tab.getByRole("complementary", { name: "Messages" }).getByRole("button", { name: /bo/ }).click();
    await expect(tab.locator('[data-seq="100"]')).toBeAttached();
    const marks = () => harness.calls().filter((c) => c.cmd === "chat_request" && c.args.op === "ChatMarkRead");
    await tab.clock.runFor(5_000);
    expect(marks()).toEqual([]);

    harness.focus(true);
    await landed();
    await tab.clock.runFor(800);
    expect(marks()).toEqual([]);
    await tab.clock.runFor(300);
    const mark = await harness.waitForCall("chat_request", { op: "ChatMarkRead" }, { answered: true });
    expect(mark.args).toEqual({ op: "ChatMarkRead", variables: { conversation_id: "c1", seq: "100" } });
    expect(marks()).toHaveLength(1);
  });
});
