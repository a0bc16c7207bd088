// @vitest-environment jsdom
// The incoming-call dialog on the whole page: when it rings, when it stays
// quiet, how long, and declining a call that is over.
import { cleanup, fireEvent, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { removeFakeBridge } from "../test/fakeBridge";
import { recordNotifications, settle } from "../test/launcherFixture";
import { advance, openChat } from "./test/chatFixture";
import { RING_MS } from "./IncomingCallDialog";

afterEach(() => {
  cleanup();
  removeFakeBridge();
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
});

const friends = {
  social: { friendsPresence: [{ user: { user_id: "u7", display_name: "Bo", username: "bo" }, presence: { state: "ONLINE" } }] },
};
const invited = (id: string, from = "u7") => ({ kind: "CALL_INVITED", call_id: id, from_user_id: from });

async function calls(
  o: {
    attached?: boolean;
    focused?: boolean;
    answers?: Record<string, unknown>;
    overrides?: Record<string, (a: Record<string, unknown>) => unknown>;
  } = {},
) {
  const notices = recordNotifications();
  const chat = await openChat(
    { SocialFriendsPresence: friends, CallsRinging: { calls: { mine: [] } }, ...o.answers },
    {
      game_session_attached: () => o.attached ?? false,
      "plugin:window|is_focused": () => o.focused ?? true,
      call_take_link: () => null,
      ...o.overrides,
    },
  );
  return { ...chat, notices };
}

const dialog = () => screen.queryByRole("alertdialog");

describe("ringing", () => {
  it.each([
    ["a game session is attached", { attached: true }, false, 0],
    ["the window has the focus", { focused: true }, true, 0],
    ["the window is in the background", { focused: false }, true, 1],
  ])("when %s: dialog %s, %s notices", async (_, o, shown, notices) => {
    const chat = await calls(o);
    chat.event(invited("call-1"));
    await settle();
    expect(dialog() !== null).toBe(shown);
    expect(chat.notices).toHaveLength(notices);
    if (notices) expect(chat.notices[0]).toEqual({ title: "Incoming Tolmek Call", body: "Open the launcher to answer" });
  });

  it("an unanswered call goes after 45 s, and a caller who is no friend is A friend", async () => {
    const chat = await calls();
    chat.event(invited("call-1", "stranger"));
    await settle();
    expect(screen.getByRole("heading", { name: "A friend" })).toBeTruthy();
    expect(screen.queryByText(/^@/)).toBeNull();
    await advance(chat.clock, RING_MS - 1);
    expect(dialog()).not.toBeNull();
    await advance(chat.clock, 1);
    expect(dialog()).toBeNull();
  });

  it("an update about an older call leaves the newer ring", async () => {
    let release!: () => void;
    const held = new Promise<void>((ok) => (release = ok));
    const chat = await calls({
      answers: {
        CallsCall: async () => {
          await held;
          return { calls: { call: { id: "call-1", status: "ACTIVE", participants: [{ user_id: "u1", status: "DECLINED" }] } } };
        },
      },
    });
    chat.event(invited("call-1"));
    await settle();
    chat.event({ kind: "CALL_UPDATED", call_id: "call-1", call_status: "ACTIVE" });
    chat.event(invited("call-2"));
    await settle();
    release();
    await settle();
    expect(dialog()).not.toBeNull();
    chat.event({ kind: "CALL_UPDATED", call_id: "call-2", call_status: "ENDED" });
    await settle();
    expect(dialog()).toBeNull();
  });
});

describe("answers", () => {
  it.each(["CONFLICT", "NOT_FOUND"])("declining a call that ended (%s) closes the dialog silently", async (code) => {
    const chat = await calls({ answers: { CallsDecline: () => Promise.reject({ code, reason: null, message: "over" }) } });
    chat.event(invited("call-1"));
    await settle();
    fireEvent.click(screen.getByRole("button", { name: "Decline" }));
    await settle();
    expect(dialog()).toBeNull();
    expect(chat.sent("CallsDecline")).toEqual([{ call_id: "call-1" }]);
    expect(screen.queryByText("over")).toBeNull();
  });

  it("a call link whose call cannot be read shows the toast", async () => {
    await calls({
      answers: { CallsCall: () => Promise.reject({ code: "NOT_FOUND", reason: null, message: "gone" }) },
      overrides: { call_take_link: () => "12345" },
    });
    expect(await screen.findByText("That call is not ringing you any more.")).toBeTruthy();
    expect(dialog()).toBeNull();
  });
});
