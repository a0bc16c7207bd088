// The chat store on the real back end, the chat service's answers scripted
// per operation: the unread total reaches the window's badge, and a local
// program's request to open a chat opens the direct conversation.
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
  const badges = harness.calls().filter((c) => c.cmd === "chat_set_unread").map((c) => c.args);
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
