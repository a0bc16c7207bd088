// @vitest-environment jsdom
// The chat view on the whole page: list badges and filters, the friends tab
// and its requests, groups, and emote addresses going into styles.
import { cleanup, fireEvent, screen, within } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { removeFakeBridge } from "../test/fakeBridge";
import { deferred, settle } from "../test/launcherFixture";
import { direct, openChat, page } from "./test/chatFixture";
import { cssUrl, keyframesName } from "./emoteStyle";
import { spriteLayout } from "./emotes";

afterEach(() => {
  cleanup();
  removeFakeBridge();
  vi.restoreAllMocks();
});

const list = (items: unknown[]) => ({ chat: { conversations: page(items), unreadTotal: 0 } });
const group = (id: string, o: Record<string, unknown> = {}) => ({
  id,
  kind: "GROUP",
  group: { name: `Group ${id}` },
  unread_count: 0,
  ...o,
});
const switchEntry = (name: string) =>
  within(screen.getByRole("radiogroup", { name: "Show chats, friends or groups" })).getByRole("radio", { name: new RegExp(`^${name}`) });

describe("the conversation lists", () => {
  it("a muted conversation's badge is muted and left out of the Chats and Groups counts; hidden ones show nowhere", async () => {
    await openChat({
      ChatConversations: list([
        direct("loud", { unread_count: 2 }),
        direct("quiet", { unread_count: 5, prefs: { muted: true } }),
        direct("gone", { unread_count: 7, prefs: { hidden: true } }),
        group("g1", { unread_count: 150 }),
        group("g2", { unread_count: 3, prefs: { muted: true } }),
        group("g3", { prefs: { hidden: true } }),
      ]),
    });
    expect(switchEntry("Chats").textContent).toBe("Chats99+");
    expect(switchEntry("Groups").textContent).toBe("Groups99+");
    const rows = within(screen.getByRole("list", { name: "Conversations" })).getAllByRole("button");
    expect(rows.map((r) => r.textContent?.match(/(Name|Group) [a-z0-9]+/)?.[0])).toEqual([
      "Name loud",
      "Name quiet",
      "Group g1",
      "Group g2",
    ]);
    const badge = (text: RegExp) => rows.find((r) => text.test(r.textContent ?? ""))!.querySelector("[data-muted]");
    expect(badge(/Name quiet/)?.textContent).toBe("5");
    expect(badge(/Name loud/)).toBeNull();

    fireEvent.click(screen.getByRole("button", { name: "Unread" }));
    expect(within(screen.getByRole("list", { name: "Conversations" })).queryByText("Name gone")).toBeNull();
    fireEvent.click(switchEntry("Groups"));
    const groups = within(screen.getByRole("list", { name: "Groups" })).getAllByRole("button");
    expect(groups.map((g) => g.textContent)).toEqual(["GGroup g10 members99+", "GGroup g20 members3"]);
  });

  it("groups read 1 member, and 0 members without a count", async () => {
    await openChat({
      ChatConversations: list([group("a", { group: { name: "One", member_count: 1 } }), group("b", { group: { name: "None" } })]),
    });
    fireEvent.click(switchEntry("Groups"));
    expect(screen.getByText("1 member")).toBeTruthy();
    expect(screen.getByText("0 members")).toBeTruthy();
  });
});

describe("failures that must not take the page down", () => {
  it("chat that is not set up says so with no Retry, which could only fail again", async () => {
    await openChat({
      ChatConversations: () => Promise.reject({ code: "UNAVAILABLE", reason: null, message: "chat is not available on this endpoint" }),
    });
    expect((await screen.findAllByText("Chat is not set up for this launcher.")).length).toBeGreaterThan(0);
    expect(screen.queryByRole("button", { name: "Retry" })).toBeNull();
  });

  it("a malformed message event in the open conversation is dropped and the conversation stays", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const c = await openChat({
      ChatConversations: { chat: { conversations: page([direct("c1")]), unreadTotal: 0 } },
      ChatMessages: { chat: { messages: page([]) } },
    });
    fireEvent.click(within(screen.getByRole("list", { name: "Conversations" })).getAllByRole("button")[0]);
    await settle();
    expect(screen.getByRole("log")).toBeTruthy();
    c.event({ kind: "CHAT_MESSAGE_CREATED", conversation_id: "c1", message_id: "m1", seq: "1", author: { user_id: "u2" }, body: 0 });
    c.event({
      kind: "CHAT_MESSAGE_CREATED",
      conversation_id: "c1",
      message_id: "m2",
      seq: "1",
      author: { user_id: "u2" },
      body: "hi <:wave:7>",
      emotes: {},
    });
    await settle();
    expect(screen.getByRole("navigation", { name: "Sidebar" })).toBeTruthy();
    expect(screen.queryByText(/ran into a problem/)).toBeNull();
    expect(warn.mock.calls.some((call) => String(call[0]).includes("dropped a malformed CHAT_MESSAGE_CREATED event"))).toBe(true);
  });
});

describe("the friends tab", () => {
  it("an offline friend shows the status text; an empty one reads Offline", async () => {
    await openChat({
      SocialFriendsPresence: {
        social: {
          friendsPresence: [
            { user: { user_id: "a", display_name: "Ann", status_text: "brb" }, presence: { state: "OFFLINE" } },
            { user: { user_id: "b", display_name: "Ben", status_text: "" }, presence: null },
          ],
        },
      },
    });
    fireEvent.click(switchEntry("Friends"));
    const offline = screen.getByRole("region", { name: "Offline (2)" });
    expect(within(offline).getByText("brb")).toBeTruthy();
    expect(within(offline).getByText("Offline")).toBeTruthy();
  });

  it('" @name " is sent as "name" and the form says so', async () => {
    const chat = await openChat({ SocialSendFriendRequest: { social: { sendFriendRequest: { id: "r1" } } } });
    fireEvent.click(switchEntry("Friends"));
    fireEvent.click(screen.getByRole("button", { name: "Add" }));
    fireEvent.change(screen.getByRole("textbox", { name: "Tolmek username" }), { target: { value: " @name " } });
    fireEvent.click(screen.getByRole("button", { name: "Send request" }));
    await settle();
    expect(chat.sent("SocialSendFriendRequest")).toEqual([{ username: "name", message: null }]);
    expect(screen.getByText("Friend request sent to @name.")).toBeTruthy();
  });

  it("two Accept clicks send one request", async () => {
    const accept = deferred<unknown>();
    const chat = await openChat({
      SocialFriendRequests: (v: Record<string, unknown>) =>
        v.direction === "INCOMING"
          ? {
              social: {
                requests: page([{ id: "r9", from: { user_id: "z", display_name: "Zed", username: "zed" }, to: { user_id: "u1" } }]),
              },
            }
          : { social: { requests: page([]) } },
      SocialAcceptFriendRequest: () => accept.promise,
    });
    fireEvent.click(switchEntry("Friends"));
    const button = screen.getByRole("button", { name: "Accept Zed's friend request" }) as HTMLButtonElement;
    fireEvent.click(button);
    fireEvent.click(button);
    expect([button.disabled, (screen.getByRole("button", { name: "Decline Zed's friend request" }) as HTMLButtonElement).disabled]).toEqual(
      [true, true],
    );
    accept.resolve({ social: { acceptFriendRequest: { since: "now" } } });
    await settle();
    expect(chat.sent("SocialAcceptFriendRequest")).toEqual([{ request_id: "r9" }]);
  });
});

describe("emote addresses in styles", () => {
  it.each([
    ["https://cdn.test/a.png", 'url("https://cdn.test/a.png")'],
    ['https://cdn.test/a".png', 'url("https://cdn.test/a\\".png")'],
    ["https://cdn.test/a\\b\n.png", 'url("https://cdn.test/a\\\\b\\a .png")'],
    ["javascript:alert(1)", null],
    ["data:image/png;base64,AAAA", null],
    ["not an address", null],
    [null, null],
  ])("%s becomes %s", (address, css) => expect(cssUrl(address)).toBe(css));

  it("a quote in an address never ends the style's string, and keyframes names keep only digits", async () => {
    const evil = 'https://cdn.test/x");background:url("https://evil.test/y';
    await openChat({
      ChatConversations: list([direct("c1", { last_message: null })]),
      ChatMessages: {
        chat: {
          messages: page([
            {
              id: "m1",
              conversation_id: "c1",
              seq: "1",
              author_user_id: "u2",
              body: "<:evil:77>",
              created_at: new Date().toISOString(),
              emotes: [{ id: "77", shortcode: "evil", download_url: evil }],
            },
          ]),
        },
      },
    });
    fireEvent.click(screen.getByRole("button", { name: /Name c1/ }));
    await settle();
    const img = screen.getByRole("img", { name: ":evil:" });
    // One quoted address: the text after the quote stays inside it.
    expect(cssUrl(evil)).toBe('url("https://cdn.test/x\\");background:url(\\"https://evil.test/y")');
    expect(img.style.backgroundImage).toBe(cssUrl(evil));
    expect(img.style.backgroundRepeat).toBe("no-repeat");
    expect(keyframesName("7}a{7", spriteLayout({ frames: 4, fps: 2 }))).toBe("emote-77-2x2-4");
  });
});
