// @vitest-environment jsdom
// The game page inside the whole page on a fake back end: the launch-mode
// picker, custom games and their dialog, and the options dialog's
// launch-options editor.
import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { App } from "../App";
import type { LibraryGame } from "../api/types";
import { ClockContext } from "../state/clock";
import { chatRequestAnswer } from "../test/chatService";
import { removeFakeBridge, type FakeBridge } from "../test/fakeBridge";
import { backEnd, settle } from "../test/launcherFixture";
import { manualClock } from "../test/manualClock";

afterEach(() => {
  cleanup();
  removeFakeBridge();
  vi.restoreAllMocks();
});

type Answer = (args: Record<string, unknown>) => unknown;
const alpha: LibraryGame = { id: "alpha", display_name: "Alpha", depots: [], custom: false, installed_version: "1.0.0" };
const mine: LibraryGame = { id: "custom-1", display_name: "My Game", depots: [], custom: true };
const customGame = { id: "custom-1", name: "My Game", executable: "/games/my/run.sh", args: [], working_dir: null, env: { K: "v" } };
const view = (values: Record<string, unknown>, customized = false) => ({
  values: { args: [], env: {}, ...values },
  defaults: { args: [], env: {} },
  customized,
});
const outcome = {
  spawned: false,
  executable: "/g/alpha",
  args: ["--api-token=abc", "=x"],
  env: { MY_SECRET: "s3" },
  working_dir: null,
  profile_id: "desktop",
  note: null,
};

async function page(library: LibraryGame[], overrides: Record<string, Answer> = {}): Promise<FakeBridge> {
  const shell = backEnd({
    get_library: () => library,
    chat_request: chatRequestAnswer(),
    chat_connection_status: () => ({ status: "connected" }),
    chat_set_unread: () => null,
    running_games: () => [],
    get_selected_branch: () => "main",
    list_branches: () => [],
    launch_profiles: () => [{ id: "desktop", name: "Desktop" }],
    get_selected_profile: () => null,
    get_launch_options: () => view({}),
    dry_run_launch: () => outcome,
    check_for_updates: ({ gameId }) => (gameId === mine.id ? { kind: "custom" } : { kind: "up_to_date", version: "1.0.0" }),
    ...overrides,
  });
  render(
    <ClockContext.Provider value={manualClock()}>
      <App />
    </ClockContext.Provider>,
  );
  await screen.findByRole("button", { name: /Launch/ });
  await settle();
  return shell;
}

const options = () => screen.getByRole("dialog");

describe("the launch-mode picker", () => {
  it.each([
    [
      [
        { id: "desktop", name: "Desktop" },
        { id: "steamvr", name: "SteamVR" },
      ],
      "steamvr",
      ["Play in"],
    ],
    [
      [
        { id: "desktop", name: "Desktop" },
        { id: "steamvr", name: "SteamVR" },
        { id: "openxr", name: "OpenXR" },
      ],
      "openxr",
      ["Play in", "VR runtime"],
    ],
    [
      [
        { id: "low", name: "Low" },
        { id: "high", name: "High" },
      ],
      null,
      ["Launch mode"],
    ],
  ])("profiles %j with %s chosen give %j", async (profiles, chosen, groups) => {
    const shell = await page([alpha], { launch_profiles: () => profiles, get_selected_profile: () => chosen });
    expect(screen.getAllByRole("radiogroup").map((g) => g.getAttribute("aria-label"))).toEqual(groups);
    if (groups[0] === "Play in") {
      const vr = screen.getByRole("radio", { name: "VR" });
      expect(vr.getAttribute("aria-checked")).toBe("true");
      fireEvent.click(screen.getByRole("radio", { name: "Desktop" }));
      expect(shell.callsOf("set_selected_profile")).toEqual([{ appId: "alpha", profileId: "desktop" }]);
    }
  });

  it("a single profile shows no picker", async () => {
    await page([alpha]);
    expect(screen.queryByRole("radiogroup")).toBeNull();
  });
});

describe("a custom game", () => {
  it("launches, has no channel or patch notes, and its options are the single section Added game", async () => {
    await page([mine]);
    expect(screen.getByRole("button", { name: "Launch" })).toBeTruthy();
    expect(screen.queryByText("Channel")).toBeNull();
    expect(screen.queryByRole("region", { name: "Latest update" })).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Game options" }));
    expect(within(options()).queryByRole("navigation", { name: "Options sections" })).toBeNull();
    expect(
      within(options())
        .getAllByRole("heading", { level: 3 })
        .map((h) => h.textContent),
    ).toEqual(["Added game"]);
  });

  it("its edit dialog takes the executable's name until the user types one, and saves the trimmed input", async () => {
    let picked = "/games/new/Space Game.x86_64";
    const shell = await page([mine], {
      list_custom_games: () => [{ ...customGame, name: "" }],
      "plugin:dialog|open": () => picked,
      update_custom_game: () => customGame,
    });
    fireEvent.click(screen.getByRole("button", { name: "Game options" }));
    fireEvent.click(screen.getByRole("button", { name: "Edit name, executable and arguments" }));
    const dialog = await screen.findByRole("dialog", { name: "Edit game" });
    const name = within(dialog).getByPlaceholderText("Shown in the library") as HTMLInputElement;
    expect(document.activeElement).toBe(within(dialog).getByPlaceholderText(/\/Games\//));
    fireEvent.click(within(dialog).getByRole("button", { name: "Browse" }));
    await settle();
    expect(name.value).toBe("Space Game");
    expect(shell.callsOf("plugin:dialog|open").at(-1)).toEqual({
      options: { directory: false, multiple: false, title: "Choose the game executable", defaultPath: "/games/my" },
    });
    fireEvent.change(name, { target: { value: " Mine " } });
    picked = "/games/other/other.sh";
    fireEvent.click(within(dialog).getByRole("button", { name: "Browse" }));
    await settle();
    expect(name.value).toBe(" Mine ");
    fireEvent.change(within(dialog).getByPlaceholderText(/--windowed/), { target: { value: " -a \n\n-b " } });
    fireEvent.click(within(dialog).getByRole("button", { name: "Save" }));
    await settle();
    expect(shell.callsOf("update_custom_game")).toEqual([
      {
        id: "custom-1",
        game: { name: "Mine", executable: "/games/other/other.sh", args: ["-a", "-b"], working_dir: null, env: { K: "v" } },
      },
    ]);
    expect(screen.queryByRole("dialog", { name: "Edit game" })).toBeNull();
  });
});

describe("the launch-options editor", () => {
  async function openEditor(overrides: Record<string, Answer> = {}) {
    const shell = await page([alpha], overrides);
    fireEvent.click(screen.getByRole("button", { name: "Game options" }));
    fireEvent.click(within(options()).getByRole("button", { name: "Launch options" }));
    await settle();
    fireEvent.click(within(options()).getByRole("button", { name: "Edit launch options" }));
    return shell;
  }

  it("previews with secrets hidden, and sends only the first of two rows with one name", async () => {
    const shell = await openEditor({ set_launch_options: ({ options }) => view(options as Record<string, unknown>, true) });
    expect(within(options()).getByTestId("launch-preview").textContent).toBe(
      "exe /g/alpha\nargs --api-token=•••• =x\ncwd (install folder)\nenv MY_SECRET=••••",
    );
    const add = within(options()).getByRole("button", { name: "Add variable" });
    fireEvent.click(add);
    fireEvent.click(add);
    fireEvent.click(add);
    const names = within(options()).getAllByRole("textbox", { name: "Variable name" });
    const values = within(options()).getAllByRole("textbox", { name: "Variable value" });
    [
      ["DEBUG", "1"],
      ["DEBUG", "2"],
      [" ", "x"],
    ].forEach(([n, v], i) => {
      fireEvent.change(names[i], { target: { value: n } });
      fireEvent.change(values[i], { target: { value: v } });
    });
    expect(within(options()).getByText("Save to update this preview")).toBeTruthy();
    fireEvent.click(within(options()).getByRole("button", { name: "Save" }));
    await settle();
    expect(shell.callsOf("set_launch_options")).toEqual([
      { gameId: "alpha", profileId: "desktop", options: { executable: null, args: [], env: { DEBUG: "1" }, working_dir: null } },
    ]);
    expect(shell.callsOf("dry_run_launch")).toHaveLength(2);
  });

  it("Reset to defaults is disabled for a mode neither customised nor changed", async () => {
    await openEditor();
    const reset = within(options()).getByRole("button", { name: "Reset to defaults" }) as HTMLButtonElement;
    const save = within(options()).getByRole("button", { name: "Save" }) as HTMLButtonElement;
    expect([reset.disabled, save.disabled]).toEqual([true, true]);
    act(() => {
      fireEvent.change(within(options()).getByPlaceholderText("Install folder"), { target: { value: "bin" } });
    });
    expect([reset.disabled, save.disabled]).toEqual([false, false]);
  });
});
