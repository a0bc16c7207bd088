// @vitest-environment jsdom
// The invites and profile views on the whole page: codes, copying, revoking,
// the profile's name and code redemption.
import { cleanup, fireEvent, screen, within } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { removeFakeBridge } from "../test/fakeBridge";
import { settle, tolmek } from "../test/launcherFixture";
import { advance, openChat } from "./test/chatFixture";
import { COPIED_MS } from "./InviteCodesPanel";

afterEach(() => {
  cleanup();
  removeFakeBridge();
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
});

const mine = (codes: unknown[]) => ({ invites: { mine: { generation: 2, invited_by: { username: "zed" }, codes } } });
const unused = (code: string) => ({ code, created_at: "2026-12-01T10:00:00Z", redeemed_at: null, revoked_at: null });

function clipboard(): string[] {
  const written: string[] = [];
  vi.stubGlobal("navigator", { ...navigator, clipboard: { writeText: async (t: string) => void written.push(t) } });
  return written;
}

const openInvites = (answers: Record<string, unknown>) => openChat(answers, {}, /^Invite friends/);

describe("the invites view", () => {
  it("one unused code reads 1 code available; its link copies as the site's invite page and says Copied for 1.5 s", async () => {
    const written = clipboard();
    const chat = await openInvites({
      InvitesMine: mine([unused("TK-AB12-CD34"), { code: "TK-OLD", redeemed_at: "2026-12-02T10:00:00Z", redeemed_by: { username: null } }]),
    });
    expect(await screen.findByText("1 code available")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Copy link" }));
    await settle();
    expect(written).toEqual(["https://www.tolmek.example/invite/TK-AB12-CD34"]);
    const copied = screen.getByRole("button", { name: "Copied" });
    await advance(chat.clock, COPIED_MS - 1);
    expect(copied.textContent).toBe("Copied");
    await advance(chat.clock, 1);
    expect(screen.queryByRole("button", { name: "Copied" })).toBeNull();

    const spent = screen.getByRole("region", { name: "Used and revoked" });
    expect(within(spent).getByText(/^Redeemed by/).textContent).toMatch(/^Redeemed by a player without a username yet on /);
  });

  it("revoking a code redeemed meanwhile reloads the list and says so", async () => {
    let loads = 0;
    const chat = await openInvites({
      InvitesMine: () =>
        ++loads === 1
          ? mine([unused("TK-1")])
          : mine([{ ...unused("TK-1"), redeemed_at: "2026-12-03T10:00:00Z", redeemed_by: { username: "cy" } }]),
      InvitesRevoke: () => Promise.reject({ code: "BAD_REQUEST", reason: "INVITE_CODE_INVALID", message: "invalid" }),
    });
    fireEvent.click(await screen.findByRole("button", { name: "Revoke" }));
    fireEvent.click(screen.getByRole("button", { name: "Revoke" }));
    await settle();
    expect(chat.sent("InvitesRevoke")).toEqual([{ code: "TK-1" }]);
    expect(loads).toBe(2);
    expect(screen.getByRole("alert").textContent).toBe("That code was already used or revoked.");
    expect(within(screen.getByRole("region", { name: "Used and revoked" })).getByText("cy")).toBeTruthy();
  });
});

describe("the profile view", () => {
  it("without a name or username the session handle is the name", async () => {
    await openChat({}, { fetch_profile: () => ({ id: "u1", name: null, username: null, picture: null, has_access: true }) }, /^Profile/);
    const identity = screen.getByText("Signed in as").parentElement!;
    expect(within(identity).getByRole("heading", { level: 1 }).textContent).toBe("ada");
    expect(within(identity).queryByText("@ada")).toBeNull();
  });

  it("sends the code trimmed, never a blank one, and a game code selects the game", async () => {
    const chat = await openChat(
      {},
      {
        get_library: () => [tolmek, { id: "new-game", display_name: "New Game" }],
        redeem_entitlement_code: () => ({ kind: "game", game_id: "new-game", depot_id: null }),
      },
      /^Profile/,
    );
    const field = screen.getByPlaceholderText("Enter your code");
    const redeem = screen.getByRole("button", { name: "Redeem" }) as HTMLButtonElement;
    fireEvent.change(field, { target: { value: "   " } });
    expect(redeem.disabled).toBe(true);
    fireEvent.submit(field.closest("form")!);
    await settle();
    expect(chat.shell.callsOf("redeem_entitlement_code")).toEqual([]);

    fireEvent.change(field, { target: { value: "  GAME-CODE  " } });
    fireEvent.click(redeem);
    await settle();
    expect(chat.shell.callsOf("redeem_entitlement_code")).toEqual([{ code: "GAME-CODE" }]);
    // The page switches to the game it added, and says why.
    expect(await screen.findByRole("heading", { name: "New Game", level: 2 })).toBeTruthy();
    expect(screen.getByText("Code redeemed - the game was added to your library.")).toBeTruthy();
  });
});
