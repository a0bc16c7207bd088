import { describe, expect, it } from "vitest";
import { accountApi } from "../state/accountApi";
import { installFakeBridge, removeFakeBridge } from "../test/fakeBridge";
import { fetchChatConnectionStatus, isGameSessionAttached, setUnreadBadge, showChatInGame, watchConversation } from "./chatCommands";
import { chatErrorText, chatRetryCanHelp, inviteErrorText } from "./chatErrors";
import { friendsByRank } from "./FriendsList";
import { chatRequest, toChatError } from "./chatRequest";
import { inviteLink, inviterName, invitesApi, inviteStatus } from "./invitesApi";
import { conversationTitle, joinableInstanceId, presenceInfo, userDisplayName } from "./presence";
import { compareSeq } from "./seq";

describe("chat errors", () => {
  it.each([
    [{ code: "UNAVAILABLE", reason: null, message: "POST /graphql: connection refused" }, true],
    [{ code: "RATE_LIMITED", reason: "CHAT_RATE_LIMITED", message: "slow down" }, true],
    [{ code: "FORBIDDEN", reason: "SOCIAL_BLOCKED", message: "blocked" }, false],
    [{ code: "FORBIDDEN", reason: "DM_POLICY_REFUSED", message: "no" }, false],
    [{ code: "BAD_USER_INPUT", reason: "CHAT_BODY_INVALID", message: "too long" }, false],
    [{ code: "UNAVAILABLE", reason: null, message: "chat is not available on this endpoint" }, false],
  ])("a send refused with %j can be mended by a retry: %s", (error, can) => {
    expect(chatRetryCanHelp(error)).toBe(can);
  });

  it("toChatError keeps a structured error and wraps anything else", () => {
    expect(toChatError({ code: "NOT_FOUND", reason: "X", message: "gone" })).toEqual({ code: "NOT_FOUND", reason: "X", message: "gone" });
    expect(toChatError({ code: null })).toEqual({ code: "OTHER", reason: null, message: "Something went wrong" });
    expect(toChatError("harness: chat_request is neither real nor scripted")).toEqual({
      code: "OTHER",
      reason: null,
      message: "harness: chat_request is neither real nor scripted",
    });
    expect(toChatError(new Error("boom"))).toEqual({ code: "OTHER", reason: null, message: "Error: boom" });
  });

  const e = (code: string, reason: string | null, message = "") => ({ code, reason, message });

  it.each([
    [e("UNAVAILABLE", "CHAT_FORBIDDEN"), "You cannot send messages in this conversation."],
    [e("OTHER", "CHAT_RATE_LIMITED"), "You are sending messages too quickly. Wait a moment and try again."],
    [e("OTHER", "CHAT_SEQ_INVALID"), "Could not load those messages."],
    [e("NOT_FOUND", "SOMETHING_ELSE", "x"), "Not found."],
    [e("NOT_SIGNED_IN", null), "You are signed out."],
    [e("UNAUTHENTICATED", null), "You are signed out."],
    [e("UNAVAILABLE", null), "Tolmek is unreachable. Check your connection."],
    [e("UNAVAILABLE", null, "chat is not available on this endpoint"), "Chat is not set up for this launcher."],
    [e("OTHER", null, "chat is not available on this endpoint"), "chat is not available on this endpoint"],
    [e("CONFLICT", null, "the service's words"), "the service's words"],
    [e("CONFLICT", "INVITE_REQUIRED"), "Something went wrong."],
    [e("OTHER", "toString"), "Something went wrong."],
  ])("chatErrorText %j", (error, text) => {
    expect(chatErrorText(error)).toBe(text);
  });

  it.each([
    [e("UNAVAILABLE", "INVITE_CODE_INVALID"), "That code does not work. It may be mistyped, already used, revoked, or your own."],
    [e("OTHER", "INVITE_ALREADY_HAS_ACCESS"), "Your account already has access to Tolmek."],
    [e("OTHER", "INVITE_REDEEM_RATE_LIMITED"), "Too many tries. Wait a few minutes and try again."],
    [e("RATE_LIMITED", null), "Too many tries. Wait a few minutes and try again."],
    [e("UNAVAILABLE", null, "chat is not available on this endpoint"), "Chat is not set up for this launcher."],
    [e("NOT_FOUND", null, "no such code"), "no such code"],
    [e("NOT_FOUND", "CHAT_FORBIDDEN"), "Something went wrong."],
  ])("inviteErrorText %j", (error, text) => {
    expect(inviteErrorText(error)).toBe(text);
  });
});

describe("identifiers, presence and names", () => {
  it.each([
    ["9", "10", -1],
    ["10", "9", 1],
    ["9007199254740993", "9007199254740992", 1],
    ["18446744073709551616", "18446744073709551616", 0],
    ["b", "a", 1],
    ["10", "9x", -1],
  ])("compareSeq(%s, %s) = %i", (a, b, r) => {
    expect(compareSeq(a, b)).toBe(r);
  });

  it("presence labels, ranks and joinable instances", () => {
    expect(presenceInfo({ state: "IN_INSTANCE", place_name: "Harbour" })).toEqual({ label: "In Harbour", dot: "sky", rank: 0 });
    expect(presenceInfo({ state: "IN_INSTANCE" }).label).toBe("In a world");
    expect(presenceInfo({ state: "ONLINE" })).toEqual({ label: "Online", dot: "emerald", rank: 1 });
    expect(presenceInfo({ state: "IN_LAUNCHER" })).toEqual({ label: "In launcher", dot: "amber", rank: 2 });
    expect(presenceInfo({ state: "AWAY" })).toEqual({ label: "Offline", dot: "muted", rank: 3 });
    expect(presenceInfo(null).label).toBe("Offline");
    expect(joinableInstanceId({ state: "IN_INSTANCE", joinable: true, instance_id: "i1" })).toBe("i1");
    expect(joinableInstanceId({ state: "IN_INSTANCE", joinable: false, instance_id: "i1" })).toBeNull();
    expect(joinableInstanceId({ state: "ONLINE", joinable: true, instance_id: "i1" })).toBeNull();
  });

  it("names fall back in order", () => {
    expect(userDisplayName({ display_name: "", username: "bo" })).toBe("bo");
    expect(userDisplayName(null)).toBe("Unknown user");
    expect(conversationTitle({ kind: "GROUP", group: { name: "Crew" } })).toBe("Crew");
    expect(conversationTitle({ kind: "GROUP", group: null })).toBe("Group");
    expect(conversationTitle({ kind: "DIRECT", other_user: { user_id: "u", display_name: "Bo" } })).toBe("Bo");
  });

  it("invite codes: status, inviter and link", () => {
    expect(inviteStatus({ redeemed_at: "t", revoked_at: "t" })).toBe("redeemed");
    expect(inviteStatus({ redeemed_at: null, revoked_at: "t" })).toBe("revoked");
    expect(inviteStatus({})).toBe("unused");
    expect(inviterName({ username: null })).toBe("a player without a username yet");
    expect(inviteLink("AB CD/1")).toBe("https://www.tolmek.example/invite/AB%20CD%2F1");
  });
});

describe("commands", () => {
  it("each sends its command with exactly its keys; chat requests send snake-case variables or {}", async () => {
    const shell = installFakeBridge({
      chat_watch: () => null,
      chat_connection_status: () => ({ status: "connecting" }),
      chat_reconnect: () => null,
      chat_set_unread: () => null,
      chat_show_in_game: () => false,
      game_session_attached: () => true,
      chat_request: ({ op }) =>
        op === "InvitesRedeem"
          ? Promise.reject({ code: "BAD_USER_INPUT", reason: "INVITE_CODE_INVALID", message: "no" })
          : op === "ChatUnreadTotal"
            ? { chat: { unreadTotal: 0 } }
            : { invites: { mine: { generation: 1, invited_by: null, codes: [] } } },
    });
    await watchConversation(null);
    expect(await fetchChatConnectionStatus()).toEqual({ status: "connecting" });
    await accountApi.reconnectChat();
    await setUnreadBadge(3);
    expect(await showChatInGame({ userId: "u1" })).toBe(false);
    expect(await isGameSessionAttached()).toBe(true);
    expect(await invitesApi.mine()).toEqual({ generation: 1, invited_by: null, codes: [] });
    await expect(invitesApi.redeem("X1")).rejects.toEqual({ code: "BAD_USER_INPUT", reason: "INVITE_CODE_INVALID", message: "no" });
    await chatRequest("ChatUnreadTotal");
    expect(shell.calls).toEqual([
      { cmd: "chat_watch", args: { conversationId: null } },
      { cmd: "chat_connection_status", args: {} },
      { cmd: "chat_reconnect", args: {} },
      { cmd: "chat_set_unread", args: { count: 3 } },
      { cmd: "chat_show_in_game", args: { conversationId: null, userId: "u1" } },
      { cmd: "game_session_attached", args: {} },
      { cmd: "chat_request", args: { op: "InvitesMine", variables: {} } },
      { cmd: "chat_request", args: { op: "InvitesRedeem", variables: { code: "X1" } } },
      { cmd: "chat_request", args: { op: "ChatUnreadTotal", variables: {} } },
    ]);
    removeFakeBridge();
  });
});

describe("the friends list's order", () => {
  it("sorts names with numbers by their value", () => {
    const friend = (n: string) => ({ user: { user_id: n, display_name: n }, presence: { state: "ONLINE" } });
    const names = ["Friend 1002", "Friend 10", "Friend 2", "Friend 1"].map(friend);
    const online = friendsByRank(names as never).flat();
    expect(online.map((f) => f.user.display_name)).toEqual(["Friend 1", "Friend 2", "Friend 10", "Friend 1002"]);
  });
});
