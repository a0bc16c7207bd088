import { afterEach, describe, expect, it, vi } from "vitest";
import type { InstallOutcome, SelfUpdateStatus } from "../api/types";
import { removeFakeBridge } from "../test/fakeBridge";
import { backEnd, deferred, recordNotifications, settle, testCore, tolmek } from "../test/launcherFixture";
import { applyLauncherSelfUpdate, checkLauncherAtStartup, checkLauncherSelfUpdate } from "./launcherSelfUpdate";
import { selfUpdateBlockedText } from "./launcherState";
import { startTimers } from "./timers";
import { installUpdates } from "./updateJob";

afterEach(() => {
  removeFakeBridge();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

const offered: SelfUpdateStatus = {
  available: true,
  latest_version: "0.7.0",
  ready: false,
  current_version: "0.6.37",
  notes: null,
  error: null,
};

describe("the launcher's own update", () => {
  it("an update offered while a game downloads is refused with the text, which goes when the download ends", async () => {
    const job = deferred<InstallOutcome>();
    const shell = backEnd({ install_updates: () => job.promise, apply_self_update: () => null });
    const core = testCore({ library: [tolmek], selectedGameId: tolmek.id, selfUpdate: offered });
    const running = installUpdates(core);
    await applyLauncherSelfUpdate(core);
    expect(core.get().selfUpdateError).toBe(selfUpdateBlockedText);
    expect(selfUpdateBlockedText).toBe("Pause or finish the current download, then update.");
    expect(shell.callsOf("apply_self_update")).toEqual([]);
    job.resolve({
      version: "1.1.0",
      branch: "main",
      install_dir: "/games/tolmek",
      up_to_date_before: true,
      installed_version_after: null,
      paused: true,
      discarded: false,
    });
    await running;
    expect(core.get().selfUpdateError).toBeNull();

    // With the game paused the launcher may update.
    await applyLauncherSelfUpdate(core);
    expect(shell.callsOf("apply_self_update")).toHaveLength(1);
    expect(core.get().selfUpdate).toMatchObject({ available: false, ready: false, latest_version: undefined });
    expect(core.get().selfUpdateInstalling).toBe(false);
  });

  it("installs a newer launcher at start-up, showing the download as it arrives", async () => {
    const installing = deferred<unknown>();
    const shell = backEnd({ check_self_update: () => offered, apply_self_update: () => installing.promise });
    const core = testCore();
    void checkLauncherAtStartup(core);
    await settle();
    expect(core.get()).toMatchObject({ selfUpdate: offered, selfUpdateInstalling: true, selfUpdateCheckedAt: core.clock.now() });
    shell.emit("self-update-progress", { kind: "progress", downloaded: 10, content_length: 40 });
    expect(core.get().selfUpdateProgress).toEqual({ downloaded: 10, total: 40 });
    installing.reject("Close any active games, then update.");
    await settle();
    expect(core.get()).toMatchObject({ selfUpdateInstalling: false, selfUpdateError: "Close any active games, then update." });
    expect(shell.callsOf("plugin:event|unlisten")).toHaveLength(1);
  });

  it("a check downloads in the background and announces each version once; a failed re-check keeps the offer", async () => {
    const shown = recordNotifications();
    const shell = backEnd({ check_self_update: () => offered, download_self_update: () => ({ ...offered, ready: true }) });
    const core = testCore();
    await checkLauncherSelfUpdate(core);
    await settle();
    expect(shell.callsOf("download_self_update")).toHaveLength(1);
    expect(core.get().selfUpdate).toEqual({ ...offered, ready: true });
    expect(shown).toEqual([{ title: "Update available", body: "Launcher 0.7.0 is ready to install." }]);

    shell.answer("check_self_update", () => ({ available: false, ready: false, error: "feed unreachable" }));
    await checkLauncherSelfUpdate(core);
    await settle();
    expect(core.get().selfUpdate).toEqual({ ...offered, ready: true, error: "feed unreachable" });
    expect(core.get().selfUpdateChecking).toBe(false);
    expect(shown).toHaveLength(1);
  });

  it("one check at a time", async () => {
    const answer = deferred<SelfUpdateStatus>();
    const shell = backEnd({ check_self_update: () => answer.promise });
    const core = testCore();
    const first = checkLauncherSelfUpdate(core);
    await checkLauncherSelfUpdate(core);
    expect(core.get().selfUpdateChecking).toBe(true);
    answer.resolve({ available: false, latest_version: null, ready: false, current_version: "0.6.37", notes: null, error: null });
    await first;
    expect(shell.callsOf("check_self_update")).toHaveLength(1);
    expect(core.get().selfUpdateCheckedAt).toBe(core.clock.now());
  });
});

describe("timers and focus", () => {
  it("checks the launcher every 15 minutes, or on focus after 5", async () => {
    const shell = backEnd();
    const core = testCore({ bootstrapped: true });
    await checkLauncherAtStartup(core);
    const stop = startTimers(core);
    await settle();
    core.clock.advance(14 * 60_000);
    await settle();
    expect(shell.callsOf("check_self_update")).toHaveLength(1);
    core.clock.advance(60_000);
    await settle();
    expect(shell.callsOf("check_self_update")).toHaveLength(2);

    core.clock.advance(4 * 60_000);
    shell.emit("orvane://focus", null);
    await settle();
    expect(shell.callsOf("check_self_update")).toHaveLength(2);
    core.clock.advance(60_000);
    shell.emit("orvane://blur", null);
    await settle();
    expect(shell.callsOf("check_self_update")).toHaveLength(2);
    shell.emit("orvane://focus", null);
    await settle();
    expect(shell.callsOf("check_self_update")).toHaveLength(3);

    stop();
    await settle();
    expect(shell.listeners).toEqual([]);
  });

  // Seeded after the start-up check, which clears the error itself: only
  // the focus is left to clear it, and no check runs so soon after the last.
  it.each([
    {
      what: "a failed install's text",
      seed: async (core: ReturnType<typeof testCore>) =>
        core.dispatch({ type: "set_self_update_error", error: "Close any active games, then update." }),
    },
    {
      what: "the refusal while a game downloads",
      seed: async (core: ReturnType<typeof testCore>) => {
        void installUpdates(core);
        await applyLauncherSelfUpdate(core, offered);
      },
    },
  ])("focus clears $what", async ({ seed }) => {
    const job = deferred<InstallOutcome>();
    const shell = backEnd({ install_updates: () => job.promise });
    const core = testCore({ bootstrapped: true, library: [tolmek], selectedGameId: tolmek.id });
    await checkLauncherAtStartup(core);
    const stop = startTimers(core);
    core.clock.advance(4 * 60_000);
    await seed(core);
    const seeded = core.get().selfUpdateError;
    expect(seeded).not.toBeNull();

    shell.emit("orvane://blur", null);
    await settle();
    expect(core.get().selfUpdateError).toBe(seeded);
    shell.emit("orvane://focus", null);
    await settle();
    expect(core.get().selfUpdateError).toBeNull();
    expect(shell.callsOf("check_self_update")).toHaveLength(1);
    expect(shell.callsOf("apply_self_update")).toEqual([]);
    stop();
  });

  it("rechecks the profile and the selected game every 15 minutes, but not while a job is paused", async () => {
    const shell = backEnd();
    const core = testCore({ session: { authenticated: true, user_handle: "ada" }, library: [tolmek], selectedGameId: tolmek.id });
    const stop = startTimers(core);
    core.clock.advance(900_000);
    await settle();
    expect(shell.callsOf("fetch_profile")).toHaveLength(1);
    expect(shell.callsOf("check_for_updates")).toEqual([{ gameId: tolmek.id, fresh: false }]);
    core.dispatch({ type: "set_update_paused", value: true });
    core.clock.advance(900_000);
    await settle();
    expect(shell.callsOf("fetch_profile")).toHaveLength(2);
    expect(shell.callsOf("check_for_updates")).toHaveLength(1);
    stop();
  });

  it("a signed-in user without access has the profile refreshed on focus, at most every 30 s", async () => {
    const shell = backEnd();
    const core = testCore({
      session: { authenticated: true, user_handle: "ada" },
      profile: { id: "u1", name: "Ada", username: "ada", picture: null, badges: [], tags: [], staff: false, has_access: false },
    });
    const stop = startTimers(core);
    await settle();
    core.clock.advance(30_000);
    shell.emit("orvane://focus", null);
    shell.emit("orvane://focus", null);
    await settle();
    expect(shell.callsOf("fetch_profile")).toHaveLength(1);
    stop();
  });
});
