// @vitest-environment jsdom
import { act, cleanup, renderHook } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { FakeBridge } from "../test/fakeBridge";
import { removeFakeBridge } from "../test/fakeBridge";
import { backEnd, recordNotifications, settle } from "../test/launcherFixture";
import { manualClock, type ManualClock } from "../test/manualClock";
import { renderInLauncher } from "../test/renderInLauncher";
import { ChatProvider, useChat, type ChatValue } from "./ChatProvider";
import type { Conversation } from "./chatTypes";
import { EVENT_BATCH_MS } from "./eventBatch";

afterEach(() => {
  cleanup();
  removeFakeBridge();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

type Vars = Record<string, unknown>;
type Op = (variables: Vars) => unknown;

const direct: Conversation = { id: "c1", kind: "DIRECT", other_user: { user_id: "u2", username: "bo" }, unread_count: 1 };
const world: Conversation = { id: "w1", kind: "INSTANCE" };
const page = <T,>(items: T[], more = false) => ({ items, page_info: { end_cursor: "cur", has_next_page: more } });

// The chat service's answers by operation; an unknown one fails as the back end would.
function chatService(overrides: Record<string, Op> = {}): Record<string, Op> {
  return {
    ChatViewer: () => ({ identity: { account: { id: "u1", username: "ada", display_name: "Ada" } } }),
    ChatConversations: () => ({ chat: { conversations: page([direct, world]), unreadTotal: 2 } }),
    ChatConversation: ({ id }) => ({ chat: { conversation: id === "w1" ? world : { ...direct, id: String(id) } } }),
    ChatUnreadTotal: () => ({ chat: { unreadTotal: 2 } }),
    ChatStartDirect: ({ user_id }) => ({ chat: { startDirect: { id: `dm-${user_id}` } } }),
    ChatEmotes: () => ({ chat: { emotes: { personal: [{ id: "1", shortcode: "wave", download_url: "https://cdn.example/1.webp" }] } } }),
    ChatNotification: ({ id }) => ({
      notifications: {
        notification: {
          kind: "CHAT_MENTION",
          title: "Bo mentioned you",
          body: "hi <:wave:1>",
          data: { conversation_id: "c1" },
          read_at: null,
          id,
        },
      },
    }),
    SocialFriendsPresence: () => ({
      social: { friendsPresence: [{ user: { user_id: "u2", username: "bo" }, presence: { state: "ONLINE" } }] },
    }),
    SocialFriendPresence: () => ({ social: { friendPresence: { state: "IN_INSTANCE", place_name: "Harbour" } } }),
    SocialFriendRequests: ({ direction }) => ({
      social: { requests: page([{ id: `r-${direction}`, from: { user_id: "u3" }, to: { user_id: "u1" } }]) },
    }),
    ...overrides,
  };
}

function chatBackEnd(service: Record<string, Op>, extra: Record<string, (args: Vars) => unknown> = {}): FakeBridge {
  return backEnd({
    chat_request: ({ op, variables }) => {
      const fn = service[op as string];
      if (!fn) return Promise.reject({ code: "BAD_USER_INPUT", reason: null, message: `unknown operation ${op}` });
      return fn(variables as Vars);
    },
    chat_connection_status: () => ({ status: "connected" }),
    chat_set_unread: () => null,
    game_session_attached: () => false,
    ...extra,
  });
}

// The clock of the store mounted last: an event alone is its own batch.
let storeClock: ManualClock = manualClock();

function mount(clock: ManualClock = manualClock()) {
  storeClock = clock;
  const seen: { chat?: ChatValue } = {};
  const Probe = () => {
    seen.chat = useChat();
    return null;
  };
  const { launcher } = renderInLauncher(
    <ChatProvider>
      <Probe />
    </ChatProvider>,
    clock,
  );
  return { chat: () => seen.chat!, launcher, clock };
}

const settled = () => act(() => settle());
const opsSent = (shell: FakeBridge) => shell.callsOf("chat_request").map((a) => a.op);
const event = (shell: FakeBridge, payload: Record<string, unknown>) =>
  act(() => {
    shell.emit("chat-event", payload);
    storeClock.advance(EVENT_BATCH_MS);
  });

describe("desktop notices", () => {
  it("two NOTIFICATION_RECEIVED events with one id give one notice", async () => {
    const shown = recordNotifications();
    const shell = chatBackEnd(chatService());
    mount();
    await settled();
    event(shell, { kind: "NOTIFICATION_RECEIVED", notification_id: "n1", notification_kind: "CHAT_MENTION" });
    event(shell, { kind: "NOTIFICATION_RECEIVED", notification_id: "n1", notification_kind: "CHAT_MENTION" });
    event(shell, { kind: "NOTIFICATION_RECEIVED", notification_id: "n2", notification_kind: "SYSTEM_NEWS" });
    await settled();
    expect(shell.callsOf("chat_request").filter((a) => a.op === "ChatNotification")).toEqual([
      { op: "ChatNotification", variables: { id: "n1" } },
    ]);
    expect(shown).toEqual([{ title: "Bo mentioned you", body: "hi :wave:" }]);
  });

  it("a mention in the open conversation shows nothing while it is read; unfocused it does, unless a game shows it", async () => {
    const shown = recordNotifications();
    let attached = false;
    const shell = chatBackEnd(chatService(), { game_session_attached: () => attached });
    const { chat, launcher } = mount();
    await settled();
    act(() => {
      launcher().setView("chat");
      chat().setActiveConversationId("c1");
      shell.emit("orvane://focus", null);
    });
    event(shell, { kind: "NOTIFICATION_RECEIVED", notification_id: "n1", notification_kind: "CHAT_MENTION" });
    await settled();
    expect(shown).toEqual([]);
    expect(shell.callsOf("game_session_attached")).toEqual([]);

    act(() => shell.emit("orvane://blur", null));
    expect(chat().windowFocused).toBe(false);
    event(shell, { kind: "NOTIFICATION_RECEIVED", notification_id: "n2", notification_kind: "CHAT_MENTION" });
    await settled();
    expect(shown).toHaveLength(1);

    attached = true;
    event(shell, { kind: "NOTIFICATION_RECEIVED", notification_id: "n3", notification_kind: "CHAT_MENTION" });
    await settled();
    expect(shown).toHaveLength(1);
    expect(shell.callsOf("game_session_attached")).toHaveLength(2);
  });
});

describe("reloads and sign-out", () => {
  it("two EMOTES_CHANGED events less than 1 s apart cause one ChatEmotes", async () => {
    const shell = chatBackEnd(chatService());
    const { clock, chat } = mount();
    await settled();
    expect(chat().emoteUrls).toEqual({ "1": "https://cdn.example/1.webp" });
    const emoteLoads = () => opsSent(shell).filter((op) => op === "ChatEmotes").length;
    expect(emoteLoads()).toBe(1);
    // 900 ms apart; the quiet second counts from the second one's batch.
    act(() => shell.emit("chat-event", { kind: "EMOTES_CHANGED" }));
    act(() => clock.advance(900));
    act(() => shell.emit("chat-event", { kind: "EMOTES_CHANGED" }));
    act(() => clock.advance(900));
    await settled();
    expect(emoteLoads()).toBe(1);
    act(() => clock.advance(100 + EVENT_BATCH_MS));
    await settled();
    expect(emoteLoads()).toBe(2);

    // Image failures reload at most once per 30 s.
    act(() => chat().emoteImageFailed());
    act(() => clock.advance(30_000));
    act(() => chat().emoteImageFailed());
    act(() => chat().emoteImageFailed());
    await settled();
    expect(emoteLoads()).toBe(3);
  });

  it("signing out zeroes the badge and empties the lists; signing in again loads everything", async () => {
    const shell = chatBackEnd(chatService());
    const { chat } = mount();
    await settled();
    expect(chat()).toMatchObject({ unreadTotal: 2, viewer: { username: "ada" } });
    expect(chat().conversations.map((c) => c.id)).toEqual(["c1"]);
    expect(shell.callsOf("chat_set_unread").at(-1)).toEqual({ count: 2 });
    act(() => chat().setActiveConversationId("c1"));

    act(() => shell.emit("session-changed", { session: { authenticated: false, user_handle: null }, reason: "expired" }));
    await settled();
    expect(shell.callsOf("chat_set_unread").at(-1)).toEqual({ count: 0 });
    expect(chat()).toMatchObject({
      viewer: null,
      conversations: [],
      unreadTotal: 0,
      friends: [],
      incoming: [],
      outgoing: [],
      emoteSet: null,
      activeConversationId: null,
    });

    const before = shell.calls.length;
    act(() => shell.emit("login-finished", { session: { authenticated: true, user_handle: "ada" }, error: null }));
    await settled();
    const again = shell.calls
      .slice(before)
      .filter((c) => c.cmd === "chat_request")
      .map((c) => c.args.op);
    expect(again).toEqual(
      expect.arrayContaining(["ChatViewer", "ChatConversations", "SocialFriendsPresence", "SocialFriendRequests", "ChatEmotes"]),
    );
    expect(chat().friends).toHaveLength(1);
    expect(shell.callsOf("chat_set_unread").at(-1)).toEqual({ count: 2 });
  });

  it("the 60 s refresh reads conversations and requests, not friends, and stops when chat is not allowed", async () => {
    const shell = chatBackEnd(chatService());
    const { clock } = mount();
    await settled();
    const before = opsSent(shell).length;
    act(() => clock.advance(60_000));
    await settled();
    expect(opsSent(shell).slice(before).sort()).toEqual(["ChatConversations", "SocialFriendRequests", "SocialFriendRequests"]);
    act(() => shell.emit("session-changed", { session: { authenticated: false, user_handle: null }, reason: "expired" }));
    const after = opsSent(shell).length;
    act(() => clock.advance(120_000));
    await settled();
    expect(opsSent(shell).length).toBe(after);
  });
});

describe("conversations and opening", () => {
  it("an INSTANCE conversation never enters the list; opening its id adds nothing", async () => {
    const shell = chatBackEnd(chatService());
    const { chat } = mount();
    await settled();
    expect(chat().conversations.map((c) => c.id)).toEqual(["c1"]);
    event(shell, { kind: "CHAT_MESSAGE_CREATED", conversation_id: "w1" });
    await settled();
    await act(() => chat().openTarget({ conversationId: "w1" }));
    expect(chat().conversations.map((c) => c.id)).toEqual(["c1"]);
    expect(chat().activeConversationId).toBe("w1");

    // A message in a conversation not loaded yet puts it in front.
    event(shell, { kind: "CHAT_MESSAGE_CREATED", conversation_id: "c9" });
    await settled();
    expect(chat().conversations.map((c) => c.id)).toEqual(["c9", "c1"]);
  });

  it("openTarget({}) only clears openError", async () => {
    const shell = chatBackEnd(
      chatService({ ChatStartDirect: () => Promise.reject({ code: "BAD_USER_INPUT", reason: "CHAT_DIRECT_SELF", message: "self" }) }),
    );
    const { chat } = mount();
    await settled();
    await act(() => chat().openTarget({ userId: "u1" }));
    expect(chat().openError).toEqual({ code: "BAD_USER_INPUT", reason: "CHAT_DIRECT_SELF", message: "self" });
    act(() => chat().setActiveConversationId("c1"));
    const before = shell.calls.length;
    await act(() => chat().openTarget({}));
    expect(chat().openError).toBeNull();
    expect(chat().activeConversationId).toBe("c1");
    expect(shell.calls.length).toBe(before);
  });

  it("a chat-open event with a user shows the chat and opens the direct conversation", async () => {
    const shell = chatBackEnd(chatService());
    const { chat, launcher } = mount();
    await settled();
    act(() => shell.emit("chat-open", { userId: "u7" }));
    await settled();
    expect(launcher().view).toBe("chat");
    expect(shell.callsOf("chat_request")).toContainEqual({ op: "ChatStartDirect", variables: { user_id: "u7" } });
    expect(chat().activeConversationId).toBe("dm-u7");
    expect(chat().conversations[0].id).toBe("dm-u7");
  });

  it("a failed incoming-requests read leaves both lists, even though the outgoing read succeeded", async () => {
    let failIncoming = false;
    const shell = chatBackEnd(
      chatService({
        SocialFriendRequests: ({ direction }) =>
          failIncoming && direction === "INCOMING"
            ? Promise.reject({ code: "UNAVAILABLE", reason: null, message: "could not reach Tolmek" })
            : { social: { requests: page([{ id: `r-${direction}-${failIncoming}`, from: { user_id: "u3" }, to: { user_id: "u1" } }]) } },
      }),
    );
    const { chat } = mount();
    await settled();
    expect(chat().incoming.map((r) => r.id)).toEqual(["r-INCOMING-false"]);
    failIncoming = true;
    await act(() => chat().refreshRequests());
    expect(chat().incoming.map((r) => r.id)).toEqual(["r-INCOMING-false"]);
    expect(chat().outgoing.map((r) => r.id)).toEqual(["r-OUTGOING-false"]);
    expect(chat().loadError).toEqual({ code: "UNAVAILABLE", reason: null, message: "could not reach Tolmek" });
    // A later successful conversation refresh clears the error.
    await act(() => chat().refreshConversations());
    expect(chat().loadError).toBeNull();
    expect(
      shell
        .callsOf("chat_request")
        .filter((a) => a.op === "SocialFriendRequests")
        .map((a) => a.variables),
    ).toContainEqual({
      direction: "OUTGOING",
      first: 50,
    });
  });

  it("loading more appends the next page once per id, and presence follows its event", async () => {
    const shell = chatBackEnd(
      chatService({
        ChatConversations: ({ after }) =>
          after
            ? { chat: { conversations: page([direct, { id: "c2", kind: "GROUP" }, world]), unreadTotal: 3 } }
            : { chat: { conversations: page([direct], true), unreadTotal: 2 } },
      }),
    );
    const { chat } = mount();
    await settled();
    await act(() => chat().loadMoreConversations());
    expect(shell.callsOf("chat_request")).toContainEqual({
      op: "ChatConversations",
      variables: { filter: "ALL", first: 50, after: "cur" },
    });
    expect(chat().conversations.map((c) => c.id)).toEqual(["c1", "c2"]);
    expect(chat().unreadTotal).toBe(3);
    act(() => chat().patchConversation("c2", { unread_count: 0 }));
    expect(chat().conversations[1].unread_count).toBe(0);

    event(shell, { kind: "FRIEND_PRESENCE_CHANGED", user_id: "u2" });
    await settled();
    expect(chat().friends[0].presence).toEqual({ state: "IN_INSTANCE", place_name: "Harbour" });
  });
});

describe("subscribers and the hook", () => {
  it("every chat event reaches the subscribers first, in order", async () => {
    const shell = chatBackEnd(chatService());
    const { chat } = mount();
    await settled();
    const seen: string[] = [];
    const offA = chat().subscribe((e) => seen.push(`a:${e.kind}`));
    chat().subscribe((e) => seen.push(`b:${e.kind}`));
    event(shell, { kind: "CALL_INVITED", call_id: "5" });
    offA();
    event(shell, { kind: "SOMETHING_NEW" });
    expect(seen).toEqual(["a:CALL_INVITED", "b:CALL_INVITED", "b:SOMETHING_NEW"]);
  });

  it("outside a provider useChat says where it belongs", () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    expect(() => renderHook(() => useChat())).toThrow("useChat must be used within a ChatProvider");
  });
});
