// @vitest-environment jsdom
// The downloads view and its progress panel on a fake back end: the rows'
// states, starting an install from a row, keeping the paused game selected,
// and the panel's forms.
import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { InstalledAppView, LibraryGame } from "../api/types";
import { LibraryStatusProvider } from "../state/LibraryStatusProvider";
import { PROGRESS_FRAME_MS } from "../state/launcherCore";
import type { UpdateResult } from "../state/progress";
import { removeFakeBridge, type FakeBridge } from "../test/fakeBridge";
import { backEnd, settle } from "../test/launcherFixture";
import { installManualFrames, installRecordingCanvas } from "../test/recordingCanvas";
import { renderInLauncher } from "../test/renderInLauncher";
import { DownloadsView } from "./DownloadsView";
import { GameTile } from "./GameTile";
import { resultDetails, resultTitle } from "./UpdateResultCard";
import { byTooltip } from "../test/byTooltip";

beforeEach(() => {
  installManualFrames();
  installRecordingCanvas();
});
afterEach(() => {
  cleanup();
  removeFakeBridge();
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
});

type Answer = (args: Record<string, unknown>) => unknown;
const GiB = 1024 ** 3;
const alpha: LibraryGame = { id: "alpha", display_name: "Alpha", depots: [], custom: false, installed_version: "1.0.0" };
const beta: LibraryGame = { id: "beta", display_name: "Beta", depots: [], custom: false };
const upToDate = { kind: "up_to_date", version: "1.0.0" };
const settings = { notifications: { update_available: false, download_complete: false }, bandwidth_cap_bytes_per_sec: null };
const outcome = (o: Record<string, unknown>) => ({ version: "1.0.0", up_to_date_before: false, paused: false, discarded: false, ...o });

function mount(library: LibraryGame[], overrides: Record<string, Answer> = {}) {
  const shell: FakeBridge = backEnd({
    get_library: () => library,
    get_settings: () => settings,
    running_games: () => [],
    ...overrides,
  });
  const { launcher, clock } = renderInLauncher(
    <LibraryStatusProvider>
      <DownloadsView />
    </LibraryStatusProvider>,
  );
  return { shell, launcher, clock };
}

const row = (id: string) => screen.getByTestId(`row-${id}`);

describe("the downloads rows", () => {
  it("an installed_only game is described from its record, with the tag Installed", async () => {
    const old: LibraryGame = {
      id: "old",
      display_name: "Old Game",
      depots: [],
      custom: false,
      installed_only: true,
      installed_version: "0.9",
    };
    const app: InstalledAppView = {
      app_id: "old",
      display_name: "Old Game",
      install_dir: "/games/old",
      installed_version: "0.9",
      installed_at: "",
      last_updated_at: "",
      exists: true,
      size_bytes: 2 * GiB,
    };
    mount([old], { list_apps: () => [app] });
    await screen.findByTestId("row-old");
    await settle();
    expect(byTooltip(row("old"), /^Installed/).textContent).toBe("Installed 0.9 · 2.00 GiB on disk · not in your library on this server");
    expect(within(row("old")).getByText("Installed")).toBeTruthy();
    expect(within(row("old")).queryByRole("button", { name: /Install|Update/ })).toBeNull();
  });

  it.each([
    ["available", { kind: "available", installed_version: null, available_version: "2.0.0" }, 1],
    ["up_to_date", { kind: "up_to_date", version: "2.0.0" }, 0],
  ])(
    "Install on a game that is not selected selects it, stays, checks fresh, and installs only when %s says so",
    async (_, fresh, installs) => {
      // The back end keeps the fresh answer for the checks after it.
      let beta_: unknown = { kind: "available", installed_version: null, available_version: "2.0.0" };
      const { shell, launcher } = mount([alpha, beta], {
        check_for_updates: ({ gameId, fresh: f }) => {
          if (gameId !== "beta") return upToDate;
          if (f) beta_ = fresh;
          return beta_;
        },
        install_updates: () => new Promise(() => {}),
      });
      const install = await within(await screen.findByTestId("row-beta")).findByRole("button", { name: "Install" });
      expect(launcher().selectedGameId).toBe("alpha");
      act(() => launcher().setView("downloads"));
      fireEvent.click(install);
      // The check, then the turn of the event loop the install waits for.
      await act(() => settle());
      await act(() => settle());
      expect(launcher().selectedGameId).toBe("beta");
      expect(launcher().view).toBe("downloads");
      expect(shell.callsOf("check_for_updates")).toContainEqual({ gameId: "beta", fresh: true });
      expect(shell.callsOf("install_updates")).toEqual(installs ? [{ gameId: "beta", displayName: "Beta" }] : []);
      if (!installs) expect(within(row("beta")).getByText("Up to date")).toBeTruthy();
    },
  );

  it("a failed install stays on its row, with the button that tries again, until the next attempt", async () => {
    let install: Answer = () => Promise.reject("Couldn't replace a.pak (cdn error: 404 for x): the CDN refused to send it.");
    mount([alpha, beta], {
      check_for_updates: ({ gameId }) =>
        gameId === "beta" ? { kind: "available", installed_version: null, available_version: "2.0.0" } : upToDate,
      install_updates: (args) => install(args),
    });
    fireEvent.click(await within(await screen.findByTestId("row-beta")).findByRole("button", { name: "Install" }));
    await act(() => settle());
    await act(() => settle());
    // Named as the job the user asked for.
    const failed = "Install failed: Couldn't replace a.pak (cdn error: 404 for x): the CDN refused to send it.";
    expect(byTooltip(row("beta"), failed).textContent).toBe(failed);
    expect(within(row("beta")).getByText("Install failed")).toBeTruthy();
    expect(within(row("alpha")).queryByText("Install failed")).toBeNull();

    install = () => new Promise(() => {});
    fireEvent.click(within(row("beta")).getByRole("button", { name: "Install" }));
    await act(() => settle());
    await act(() => settle());
    expect(within(row("beta")).queryByText(/Install failed/)).toBeNull();
  });

  it("pausing game A while B is selected selects A again", async () => {
    const { launcher } = mount([alpha, beta], {
      check_for_updates: ({ gameId }) =>
        gameId === "alpha" ? { kind: "available", installed_version: "1.0.0", available_version: "1.1.0" } : upToDate,
      install_updates: () => outcome({ paused: true }),
    });
    await screen.findByTestId("row-alpha");
    await act(() => settle());
    await act(() => launcher().installUpdates());
    expect([launcher().updatePaused, launcher().updateGameId]).toEqual([true, "alpha"]);
    act(() => {
      launcher().selectGame("beta");
      launcher().setView("downloads");
    });
    await act(() => settle());
    expect(launcher().selectedGameId).toBe("alpha");
    expect(launcher().view).toBe("downloads");
    expect(screen.getByRole("button", { name: "Resume" })).toBeTruthy();
  });

  it("a tile shows the initials of its name", () => {
    render(
      <>
        <GameTile name="Night Harbor" />
        <GameTile name="  " />
        <GameTile name="Tolmek" />
      </>,
    );
    expect(screen.getAllByTestId("game-tile").map((t) => t.textContent)).toEqual(["NH", "?", "TO"]);
  });
});

describe("the progress panel", () => {
  it("a verification shows the compact form with Stop until its first transferred byte, and never Cancel", async () => {
    const { shell, launcher, clock } = mount([alpha], { install_updates: () => new Promise(() => {}) });
    await screen.findByTestId("row-alpha");
    await act(() => settle());
    await act(async () => {
      void launcher().installUpdates(true);
      await settle();
    });
    expect(launcher().updateProgress.mode).toBe("verify");
    act(() => {
      shell.emit("update-progress", { kind: "stage", stage: "Downloading", total_files: 2, total_bytes: 1000, total_chunks: 2 });
      shell.emit("update-progress", { kind: "file_verified", path: "a.pak" });
      // Progress is drawn once per frame.
      clock.advance(PROGRESS_FRAME_MS);
    });
    expect(screen.getByRole("progressbar", { name: "Verify progress" })).toBeTruthy();
    expect(screen.getByRole("button", { name: "Stop" })).toBeTruthy();
    expect(screen.queryByRole("button", { name: "Cancel" })).toBeNull();
    expect(screen.getByText("Checked 1 / 2 files")).toBeTruthy();

    act(() => {
      shell.emit("update-progress", { kind: "network", bytes_received: 10, idle_ms: 0, requests: 0, retrying: 0 });
      clock.advance(PROGRESS_FRAME_MS);
    });
    expect(screen.getByRole("progressbar", { name: "Update progress" })).toBeTruthy();
    expect(screen.getByRole("button", { name: "Pause" })).toBeTruthy();
    expect(screen.queryByRole("button", { name: "Cancel" })).toBeNull();
    expect(screen.getByTestId("progress-label").textContent).toBe("Verifying & repairing");
  });
});

describe("the result card", () => {
  const result = (r: Partial<UpdateResult>): UpdateResult => ({
    mode: "verify",
    gameId: "alpha",
    version: "1.0.0",
    files: 10,
    bytesChecked: 0,
    unchanged: 9,
    moved: 0,
    patched: 0,
    downloaded: 0,
    quarantined: 0,
    bytesDownloaded: 0,
    seconds: 1,
    ...r,
  });
  it.each([
    [result({ downloaded: 1 }), "Repaired 1 file", "9 of 10 files already correct, 1 file repaired"],
    [result({ patched: 1, downloaded: 2 }), "Repaired 3 files", "9 of 10 files already correct, 1 patched, 2 files repaired"],
    [result({ unchanged: 10 }), "All files verified", "10 of 10 files already correct"],
    [result({ mode: "install", unchanged: 0, downloaded: 10 }), "Installed 1.0.0", "10 files downloaded"],
    [result({ mode: "rollback", moved: 2 }), "Rolled back to 1.0.0", "9 of 10 files already correct, 2 moved"],
    [result({ mode: "update", patched: 1 }), "Updated to 1.0.0", "9 of 10 files already correct, 1 patched"],
  ])("%#: %s", (r, title, details) => {
    expect(resultTitle(r)).toBe(title);
    expect(resultDetails(r)).toBe(details);
  });
});
