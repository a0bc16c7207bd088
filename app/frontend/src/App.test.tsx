// @vitest-environment jsdom
// The page's root on a fake back end: the sign-in gate, the sidebar's
// entries and the global dialogs.
import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { App } from "./App";
import type { PeerAccessRequest } from "./api/types";
import { ClockContext } from "./state/clock";
import { chatRequestAnswer, emptyChatAnswers } from "./test/chatService";
import { removeFakeBridge, type FakeBridge } from "./test/fakeBridge";
import { backEnd, config, settle } from "./test/launcherFixture";
import { manualClock } from "./test/manualClock";

afterEach(() => {
  cleanup();
  removeFakeBridge();
  vi.restoreAllMocks();
});

type Answer = (args: Record<string, unknown>) => unknown;

const signedOutSession = () => ({ authenticated: false, user_handle: null });
const settings = (dev: Record<string, unknown> = {}) => ({
  notifications: { update_available: false, download_complete: false },
  dev_mode: false,
  dev_api_base_url: null,
  bandwidth_cap_bytes_per_sec: null,
  ...dev,
});

function page(overrides: Record<string, Answer> = {}, chat: Record<string, unknown> = emptyChatAnswers): FakeBridge {
  const shell = backEnd({
    get_settings: () => settings(),
    chat_request: chatRequestAnswer(chat),
    chat_connection_status: () => ({ status: "connected" }),
    chat_set_unread: () => null,
    chat_watch: () => null,
    begin_login: () => ({ state: "s", url: "http://127.0.0.1:9/login?s", opened: true }),
    ...overrides,
  });
  render(
    <ClockContext.Provider value={manualClock()}>
      <App />
    </ClockContext.Provider>,
  );
  return shell;
}

const mainWindowShows = () => screen.queryByRole("navigation", { name: "Sidebar" }) !== null;

describe("the sign-in gate", () => {
  it.each([
    ["absent", undefined],
    ["true", true],
  ])("with require_login %s a signed-out user sees only the sign-in screen", async (_, requireLogin) => {
    page({ get_config: () => ({ ...config, require_login: requireLogin }), current_session: signedOutSession });
    expect(await screen.findByText("Sign in to play")).toBeTruthy();
    await settle();
    expect(mainWindowShows()).toBe(false);
    expect(screen.queryByRole("button", { name: "Skip sign in" })).toBeNull();
  });

  it("in developer mode the main window shows after Skip sign in", async () => {
    page({ current_session: signedOutSession, get_settings: () => settings({ dev_mode: true }) });
    await screen.findByText("Sign in to play");
    await settle();
    fireEvent.click(screen.getByRole("button", { name: "Sign-in settings" }));
    await settle();
    fireEvent.click(screen.getByRole("button", { name: "Skip sign in" }));
    expect(mainWindowShows()).toBe(true);
  });

  it("the endpoint menu switches only to a different, non-blank address", async () => {
    const shell = page({
      current_session: signedOutSession,
      get_settings: () => settings({ dev_mode: true }),
      set_dev_endpoint: ({ baseUrl }) => settings({ dev_mode: true, dev_api_base_url: baseUrl }),
    });
    await screen.findByText("Sign in to play");
    await settle();
    fireEvent.click(screen.getByRole("button", { name: "Sign-in settings" }));
    await settle();
    const switchButton = () => screen.getByRole("button", { name: "Switch endpoint" }) as HTMLButtonElement;
    expect((screen.getByRole("radio", { name: /Default \(from environment\)/ }) as HTMLInputElement).checked).toBe(true);
    expect(switchButton().disabled).toBe(true);
    fireEvent.click(screen.getByRole("radio", { name: /Custom/ }));
    fireEvent.change(screen.getByPlaceholderText("https://"), { target: { value: "   " } });
    expect(switchButton().disabled).toBe(true);
    fireEvent.change(screen.getByPlaceholderText("https://"), { target: { value: " https://api.test " } });
    fireEvent.click(switchButton());
    expect(await screen.findByText("Developer endpoint:", { exact: false })).toBeTruthy();
    expect(shell.callsOf("set_dev_endpoint")).toEqual([{ baseUrl: "https://api.test" }]);
    expect(await screen.findByText(`In use: ${config.api.base_url}`)).toBeTruthy();
  });

  it("with require_login false the main window shows signed out and the profile entry reads Sign in", async () => {
    page({ get_config: () => ({ ...config, require_login: false }), current_session: signedOutSession });
    const sidebar = await screen.findByRole("navigation", { name: "Sidebar" });
    const entry = await within(sidebar).findByRole("button", { name: "Sign in" });
    expect(entry.textContent).toBe("Sign in");
    expect(screen.queryByText("Sign in to play")).toBeNull();
  });

  it("a boot failure shows its text and restarts on request", async () => {
    const shell = page({ get_config: () => Promise.reject("the settings file is broken"), restart_app: () => null });
    expect(await screen.findByText("the settings file is broken")).toBeTruthy();
    expect(screen.queryByText("Loading…")).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Restart launcher" }));
    expect(shell.callsOf("restart_app")).toHaveLength(1);
  });
});

describe("the session-ended dialog", () => {
  async function endSession(reason: string) {
    const shell = page();
    await screen.findByRole("navigation", { name: "Sidebar" });
    await settle();
    act(() => shell.emit("session-changed", { session: signedOutSession(), reason }));
    return shell;
  }

  it("an unknown reason shows the expired entry, whose button signs in again", async () => {
    const shell = await endSession("cosmic-rays");
    const dialog = await screen.findByRole("alertdialog");
    expect(within(dialog).getByText("Signed out elsewhere")).toBeTruthy();
    fireEvent.click(within(dialog).getByRole("button", { name: "Sign in" }));
    await settle();
    expect(screen.queryByRole("alertdialog")).toBeNull();
    expect(shell.callsOf("begin_login")).toHaveLength(1);
  });

  it("banned shows the destructive Close, which does not sign in", async () => {
    const shell = await endSession("banned");
    const dialog = await screen.findByRole("alertdialog");
    expect(within(dialog).getByText("This account cannot sign in")).toBeTruthy();
    const close = within(dialog).getByRole("button", { name: "Close" });
    expect(close.className).toContain("bg-attention");
    expect(document.activeElement).toBe(close);
    fireEvent.click(close);
    await settle();
    expect(screen.queryByRole("alertdialog")).toBeNull();
    expect(shell.callsOf("begin_login")).toHaveLength(0);
  });
});

describe("the sidebar", () => {
  const game = (id: string, name: string) => ({ id, display_name: name, installed_version: "1.0.0" });
  const available = { kind: "available", installed_version: "1.0.0", available_version: "2.0.0" };

  it.each([
    [1, "Downloads (1 update available)"],
    [2, "Downloads (2 updates available)"],
  ])("with %i game(s) to update the downloads entry reads %s", async (n, title) => {
    const games = [game("a", "Alpha"), game("b", "Beta")];
    page({
      get_library: () => games,
      check_for_updates: ({ gameId }) => (gameId === "a" || n === 2 ? available : { kind: "up_to_date", version: "1.0.0" }),
    });
    const entry = await screen.findByRole("button", { name: title });
    expect(entry.textContent).toBe("Downloads");
  });

  it("counts 150 unread messages as 99+ and gives initials to the library's tiles", async () => {
    page(
      {
        get_library: () => [game("a", "alpha"), game("c", "Red Blue Green")],
      },
      {
        ...emptyChatAnswers,
        ChatConversations: {
          chat: { conversations: { items: [], page_info: { end_cursor: null, has_next_page: false } }, unreadTotal: 150 },
        },
        ChatUnreadTotal: { chat: { unreadTotal: 150 } },
      },
    );
    const chat = await screen.findByRole("button", { name: "Friends & Chat (150 unread)" });
    expect(within(chat).getByTestId("count").dataset.text).toBe("99+");
    // The initials are decoration: the tiles' text is their names.
    const tiles = ["alpha", "Red Blue Green"].map((label) => screen.getByRole("button", { name: label }));
    expect(tiles.map((t) => t.querySelector("[data-text]")?.getAttribute("data-text"))).toEqual(["AL", "RB"]);
    expect(tiles.map((t) => t.textContent)).toEqual(["alpha", "Red Blue Green"]);
  });
});

describe("the settings record", () => {
  it("opening Settings loads it once, however many of its parts show it", async () => {
    const shell = page({
      get_settings_paths: () => ({ settings_file: "/s", log_dir: "/l", install_root: "/i" }),
      list_custom_games: () => [],
      get_session_channel: () => ({ enabled: false, address: null, error: null }),
    });
    const entry = await screen.findByRole("button", { name: "Settings" });
    await act(() => settle());
    const before = shell.callsOf("get_settings").length;
    await act(async () => {
      fireEvent.click(entry);
      await settle();
    });
    expect(screen.getByRole("button", { name: "Settings", current: "page" })).toBeTruthy();
    expect(shell.callsOf("get_settings").length - before).toBe(1);
  });
});

describe("the access dialog", () => {
  const request = (requestId: number, canAlwaysAllow: boolean): PeerAccessRequest =>
    ({
      requestId,
      identity: { pid: 40 + requestId, imageName: "Tool.EXE", signature: { state: "unsigned", reason: "No signature" } },
      clientName: "tolmek-sdk",
      projectPathClaimed: "D:\\Projects\\My World\\",
      canAlwaysAllow,
    }) as unknown as PeerAccessRequest;

  it("shows the oldest request, counts the others and answers it", async () => {
    const shell = page({ list_peer_access: () => ({ pending: [request(1, false), request(2, true), request(3, true)] }) });
    const dialog = await screen.findByRole("alertdialog");
    expect(within(dialog).getByRole("heading").textContent).toBe("Tool (says it is Tolmek SDK) wants to use your Orvane account");
    expect(within(dialog).getByText((_, e) => e?.tagName === "DIV" && e.textContent === "Tool is not signed")).toBeTruthy();
    expect(within(dialog).getByText("My World")).toBeTruthy();
    expect(within(dialog).getByText("2 more requests waiting.")).toBeTruthy();
    expect(within(dialog).queryByRole("button", { name: "Always allow this project" })).toBeNull();

    shell.answer("respond_peer_access", () => ({ pending: [request(2, true), request(3, true)] }));
    fireEvent.click(within(dialog).getByRole("button", { name: "Refuse" }));
    expect(await screen.findByText("1 more request waiting.")).toBeTruthy();
    expect(shell.callsOf("respond_peer_access")).toEqual([{ requestId: 1, decision: "deny" }]);
    expect(screen.getByRole("button", { name: "Always allow this project" })).toHaveAttribute(
      "data-tooltip",
      "Remember My World and let it in without asking next time",
    );
  });
});
