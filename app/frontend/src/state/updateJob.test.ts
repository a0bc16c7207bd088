import { afterEach, describe, expect, it, vi } from "vitest";
import type { InstallOutcome } from "../api/types";
import { removeFakeBridge } from "../test/fakeBridge";
import { backEnd, deferred, other, recordNotifications, settle, testCore, tolmek } from "../test/launcherFixture";
import { refreshLibrary } from "./account";
import { initialProgress } from "./progress";
import { cancelAndDelete, cancelUpdate, checkUpdates, installUpdates } from "./updateJob";

afterEach(() => {
  removeFakeBridge();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

const outcome = (o: Partial<InstallOutcome>): InstallOutcome => ({
  version: "1.1.0",
  branch: "main",
  install_dir: "/games/tolmek",
  installed_version_after: null,
  up_to_date_before: false,
  paused: false,
  discarded: false,
  ...o,
});

describe("checking the selected game", () => {
  it("an installed-only game is up to date at its installed version without asking the back end", async () => {
    const shell = backEnd();
    const core = testCore({
      library: [{ id: "old", display_name: null, depots: [], custom: false, installed_only: true, installed_version: "0.9" }],
      selectedGameId: "old",
    });
    expect(await checkUpdates(core)).toEqual({ kind: "up_to_date", version: "0.9" });
    expect(core.get().updateStatus).toEqual({ kind: "up_to_date", version: "0.9" });

    core.dispatch({ type: "set_library", library: [{ id: "old", display_name: null, depots: [], custom: false, installed_only: true }] });
    expect(await checkUpdates(core, "old", true)).toEqual({ kind: "up_to_date", version: "" });
    expect(shell.callsOf("check_for_updates")).toEqual([]);
  });

  it("a failed check shows as the error only while nothing better is known", async () => {
    const shell = backEnd({ check_for_updates: () => Promise.reject("api unreachable") });
    vi.spyOn(console, "warn").mockImplementation(() => {});
    const core = testCore({ library: [tolmek], selectedGameId: tolmek.id });
    expect(await checkUpdates(core)).toBeNull();
    expect(core.get().updateStatus).toEqual({ kind: "error", message: "api unreachable" });

    shell.answer("check_for_updates", () => ({ kind: "up_to_date", version: "1.0.0" }));
    await checkUpdates(core, tolmek.id, true);
    shell.answer("check_for_updates", () => Promise.reject("api unreachable"));
    expect(await checkUpdates(core)).toBeNull();
    expect(core.get().updateStatus).toEqual({ kind: "up_to_date", version: "1.0.0" });
  });

  it("another game's status never stands for the one selected after it", async () => {
    const shell = backEnd({ check_for_updates: () => ({ kind: "up_to_date", version: "1.0.0" }) });
    vi.spyOn(console, "warn").mockImplementation(() => {});
    const core = testCore({ library: [tolmek, other], selectedGameId: tolmek.id });
    await checkUpdates(core);
    core.dispatch({ type: "set_selected_game", gameId: other.id });
    expect(core.get().updateStatus).toBeNull();
    shell.answer("check_for_updates", () => Promise.reject("api unreachable"));
    await checkUpdates(core, other.id);
    expect(core.get().updateStatus).toEqual({ kind: "error", message: "api unreachable" });
    // Selecting the shown game again keeps what is known.
    core.dispatch({ type: "set_selected_game", gameId: other.id });
    expect(core.get().updateStatus).toEqual({ kind: "error", message: "api unreachable" });
  });

  it("a reloaded library without the selected game selects the first; an empty one clears the selection and status", async () => {
    const shell = backEnd({ get_library: () => [other, tolmek] });
    const core = testCore({
      library: [{ id: "gone", display_name: null, depots: [], custom: false }],
      selectedGameId: "gone",
      updateStatus: { kind: "custom" },
    });
    expect(await refreshLibrary(core)).toEqual([other, tolmek]);
    await settle();
    expect(core.get().selectedGameId).toBe("other-game");
    expect(shell.callsOf("check_for_updates")).toEqual([{ gameId: "other-game", fresh: false }]);
    expect(core.get().updateStatus).toEqual({ kind: "up_to_date", version: "1.0.0" });

    // A selection still in the list stays.
    core.dispatch({ type: "set_selected_game", gameId: tolmek.id });
    await refreshLibrary(core);
    expect(core.get().selectedGameId).toBe(tolmek.id);

    shell.answer("get_library", () => []);
    await refreshLibrary(core);
    await settle();
    expect(core.get().selectedGameId).toBeNull();
    expect(core.get().updateStatus).toBeNull();
  });

  it("a failing library read keeps the old list and resolves to null", async () => {
    backEnd({ get_library: () => Promise.reject("offline") });
    vi.spyOn(console, "warn").mockImplementation(() => {});
    const core = testCore({ library: [tolmek], selectedGameId: tolmek.id });
    expect(await refreshLibrary(core)).toBeNull();
    expect(core.get().library).toEqual([tolmek]);
  });

  it("announces nothing for a game with nothing installed: never installed, or just uninstalled", async () => {
    const shown = recordNotifications();
    backEnd({ check_for_updates: () => ({ kind: "available", installed_version: null, available_version: "1.0.0" }) });
    const core = testCore({ library: [tolmek], selectedGameId: tolmek.id });
    await checkUpdates(core);
    await settle();
    expect(shown).toEqual([]);
  });

  it('announces "Update available" once per version, and each new version', async () => {
    const shown = recordNotifications();
    const shell = backEnd({
      check_for_updates: ({ gameId }) =>
        gameId === tolmek.id
          ? { kind: "available", installed_version: "1.0.0", available_version: "1.1.0" }
          : { kind: "available", installed_version: "2.0", available_version: "1.9", older: true },
    });
    const core = testCore({ library: [tolmek, other], selectedGameId: tolmek.id });
    await checkUpdates(core);
    await checkUpdates(core);
    await settle();
    expect(shown).toEqual([{ title: "Update available", body: "Tolmek 1.1.0 is ready to download." }]);

    core.dispatch({ type: "set_selected_game", gameId: other.id });
    await checkUpdates(core);
    core.dispatch({ type: "set_selected_game", gameId: tolmek.id });
    await checkUpdates(core);
    await settle();
    expect(shown.slice(1)).toEqual([
      { title: "Older version available", body: "Other 1.9 is ready to download." },
      { title: "Update available", body: "Tolmek 1.1.0 is ready to download." },
    ]);

    // Switched off in the settings: no notice, the version is still remembered.
    shell.answer("get_settings", () => ({ notifications: { update_available: false, download_complete: true } }));
    shell.answer("check_for_updates", () => ({ kind: "available", installed_version: "1.0.0", available_version: "1.2.0" }));
    await checkUpdates(core);
    await settle();
    expect(shown).toHaveLength(3);
  });

  it("a slow answer for the previous selection does not become the new game's status", async () => {
    const slow = deferred<unknown>();
    const shell = backEnd({ check_for_updates: () => slow.promise });
    const core = testCore({ library: [tolmek, other], selectedGameId: tolmek.id });
    const first = checkUpdates(core);
    core.dispatch({ type: "set_selected_game", gameId: other.id }, { type: "set_update_status", status: { kind: "custom" } });
    slow.resolve({ kind: "error", message: "late" });
    expect(await first).toEqual({ kind: "error", message: "late" });
    expect(core.get().updateStatus).toEqual({ kind: "custom" });
    expect(shell.callsOf("check_for_updates")).toHaveLength(1);
  });
});

describe("the update job", () => {
  it("pausing a verification resets the progress; pausing an install keeps the game and the pause", async () => {
    const job = deferred<InstallOutcome>();
    const shell = backEnd({ install_updates: () => job.promise, cancel_install: () => null });
    const core = testCore({ library: [tolmek], selectedGameId: tolmek.id });
    const verifying = installUpdates(core, true);
    await settle();
    expect(shell.callsOf("check_for_updates")).toEqual([{ gameId: tolmek.id, fresh: true }]);
    expect(core.get().updateProgress).toMatchObject({ mode: "verify", running: true, stage: "Starting" });
    expect(core.get().updateGameId).toBe(tolmek.id);
    await cancelUpdate(core);
    expect(shell.callsOf("cancel_install")).toEqual([{ discard: false }]);
    expect(core.get().updatePausing).toBe(true);
    job.resolve(outcome({ paused: true }));
    await verifying;
    expect(core.get().updateProgress).toEqual(initialProgress);
    expect(core.get().updatePaused).toBe(false);
    expect(core.get().updatePausing).toBe(false);
    expect(core.chunkMap.stage).toBe("Paused");

    const install = deferred<InstallOutcome>();
    shell.answer("install_updates", () => install.promise);
    core.dispatch({
      type: "set_update_status",
      status: { kind: "available", installed_version: null, available_version: "1.1.0", install_size_bytes: 0, download_size_bytes: 0 },
    });
    const installing = installUpdates(core);
    await settle();
    expect(shell.callsOf("install_updates").at(-1)).toEqual({ gameId: tolmek.id, displayName: "Tolmek" });
    core.dispatch({
      type: "update_event",
      event: { kind: "stage", stage: "Downloading", total_files: 3, total_bytes: 900, total_chunks: 9 },
    });
    install.resolve(outcome({ paused: true }));
    await installing;
    expect(core.get()).toMatchObject({ updatePaused: true, updateGameId: tolmek.id, updatePausing: false });
    expect(core.get().updateProgress).toMatchObject({ mode: "install", running: false, stage: "Downloading", totalBytes: 900 });
  });

  it("a roll back to an older version starts only once the user confirms it", async () => {
    let answer = "Cancel";
    const shell = backEnd({ install_updates: () => outcome({ version: "1.0.0" }), "plugin:dialog|message": () => answer });
    const core = testCore({
      library: [tolmek],
      selectedGameId: tolmek.id,
      updateStatus: {
        kind: "available",
        installed_version: "1.1.0",
        available_version: "1.0.0",
        install_size_bytes: 0,
        download_size_bytes: 0,
        older: true,
      },
    });
    await installUpdates(core);
    expect(shell.callsOf("plugin:dialog|message")).toMatchObject([
      { message: "Roll back Tolmek from 1.1.0 to the older 1.0.0?", title: "Roll back Tolmek", kind: "warning" },
    ]);
    expect(shell.callsOf("install_updates")).toEqual([]);
    expect(core.get().updateProgress.running).toBe(false);

    answer = "Roll back";
    await installUpdates(core);
    expect(shell.callsOf("install_updates")).toHaveLength(1);
    expect(core.get().updateResult).toMatchObject({ mode: "rollback", version: "1.0.0" });
  });

  it("a finished update records its result, marks the game up to date and says so on the desktop", async () => {
    const shown = recordNotifications();
    const shell = backEnd({ install_updates: () => outcome({ version: "1.1.0" }) });
    const core = testCore({
      library: [tolmek],
      selectedGameId: tolmek.id,
      updateStatus: {
        kind: "available",
        installed_version: "1.0.0",
        available_version: "1.1.0",
        install_size_bytes: 0,
        download_size_bytes: 0,
      },
    });
    core.clock.advance(0);
    await installUpdates(core);
    await settle();
    expect(shell.callsOf("install_updates")).toHaveLength(1);
    expect(core.get().updateStatus).toEqual({ kind: "up_to_date", version: "1.1.0" });
    expect(core.get().updateResult).toMatchObject({ mode: "update", gameId: tolmek.id, version: "1.1.0", seconds: 0 });
    expect(core.get().updateGameId).toBe(tolmek.id);
    expect(shown).toEqual([{ title: "Download complete", body: "Tolmek 1.1.0 is installed and ready to launch." }]);
    expect(core.chunkMap.stage).toBe("Up to date");
  });

  it('a failing job says "Update failed: " with the text and lets the refused launcher update go', async () => {
    backEnd({ install_updates: () => Promise.reject("disk full") });
    const { toastStore } = await import("../api/toasts");
    const core = testCore({ library: [tolmek], selectedGameId: tolmek.id, session: { authenticated: true, user_handle: "ada" } });
    const job = installUpdates(core);
    core.dispatch({ type: "set_self_update_error", error: "Pause or finish the current download, then update." });
    await job;
    expect(toastStore.getSnapshot().at(-1)).toMatchObject({ kind: "error", message: "Update failed: disk full" });
    expect(core.get()).toMatchObject({ updateGameId: null, selfUpdateError: null });
    expect(core.get().updateProgress.running).toBe(false);
    expect(core.chunkMap.failed).toBe(true);
  });

  it("a service that went quiet before the job began is said in words, with Retry that runs the job again", async () => {
    const raw = "fetch version manifest: Could not reach the launcher API: GET /v1/client/manifest: no data received for 30000 ms";
    const shell = backEnd({
      install_updates: () => Promise.reject(raw),
      check_for_updates: () => ({ kind: "up_to_date", version: "1.0.0" }),
    });
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const { toastStore } = await import("../api/toasts");
    const core = testCore({ library: [tolmek, other], selectedGameId: tolmek.id, session: { authenticated: true, user_handle: "ada" } });
    await installUpdates(core);
    const toast = toastStore.getSnapshot().at(-1);
    expect(toast).toMatchObject({
      kind: "error",
      message: "Update failed: The Orvane service stopped answering. Check your internet connection, then try again.",
      action: { label: "Retry" },
    });
    // The back end's own words stay in the log.
    expect(warn).toHaveBeenCalledWith("install_updates failed", raw);
    expect(core.get().updateFailure?.message).toBe(raw);

    // Retry is for the game that failed, even with another one selected now.
    core.dispatch({ type: "set_selected_game", gameId: other.id });
    shell.answer("install_updates", () => outcome({}));
    toast?.action?.run();
    await settle();
    expect(shell.callsOf("install_updates").map((c) => c.gameId)).toEqual([tolmek.id, tolmek.id]);
    expect(core.get().selectedGameId).toBe(tolmek.id);
  });

  it("a failure that trying again does not mend offers no Retry", async () => {
    backEnd({ install_updates: () => Promise.reject("disk full") });
    const { toastStore } = await import("../api/toasts");
    const core = testCore({ library: [tolmek], selectedGameId: tolmek.id, session: { authenticated: true, user_handle: "ada" } });
    await installUpdates(core);
    expect(toastStore.getSnapshot().at(-1)?.action).toBeUndefined();
  });

  it("a failed job stays on record for its game until the next attempt; signing out takes it and its toast away", async () => {
    const shell = backEnd({ install_updates: () => Promise.reject("cdn says no"), logout: () => null });
    const { toastStore } = await import("../api/toasts");
    const { logout } = await import("./account");
    const ada = { authenticated: true, user_handle: "ada" };
    const core = testCore({ library: [tolmek], selectedGameId: tolmek.id, session: ada });
    const failedToast = () => toastStore.getSnapshot().filter((t) => t.message === "Update failed: cdn says no");
    await installUpdates(core);
    expect(core.get().updateFailure).toEqual({ gameId: tolmek.id, message: "cdn says no", mode: "update" });
    expect(failedToast()).toHaveLength(1);

    const next = deferred<InstallOutcome>();
    shell.answer("install_updates", () => next.promise);
    const running = installUpdates(core);
    expect(core.get().updateFailure).toBeNull();
    next.reject("cdn says no");
    await running;
    expect(core.get().updateFailure).toEqual({ gameId: tolmek.id, message: "cdn says no", mode: "update" });
    expect(failedToast()).toHaveLength(1);

    await logout(core);
    expect(core.get().updateFailure).toBeNull();
    expect(failedToast()).toEqual([]);

    // The session ended while the job ran (the failure signed the user out):
    // nothing of it is left for the next account.
    const ended = deferred<InstallOutcome>();
    shell.answer("install_updates", () => ended.promise);
    core.dispatch(
      { type: "set_session", session: ada },
      { type: "set_library", library: [tolmek] },
      { type: "set_selected_game", gameId: tolmek.id },
    );
    const cut = installUpdates(core);
    core.dispatch({ type: "set_session", session: { authenticated: false, user_handle: null } });
    ended.reject("cdn says no");
    await cut;
    expect(core.get().updateFailure).toBeNull();
    expect(failedToast()).toEqual([]);
  });

  it("cancelAndDelete on a paused update discards the paused game's files, whichever game is selected", async () => {
    const shell = backEnd({ discard_partial_install: () => null });
    const core = testCore({
      library: [tolmek, other],
      selectedGameId: other.id,
      updatePaused: true,
      updateGameId: tolmek.id,
      updateProgress: { ...initialProgress, stage: "Downloading", bytesDone: 10 },
    });
    await cancelAndDelete(core);
    await settle();
    expect(shell.callsOf("discard_partial_install")).toEqual([{ gameId: tolmek.id }]);
    expect(shell.callsOf("cancel_install")).toEqual([]);
    expect(core.get()).toMatchObject({ updatePaused: false, updateGameId: null, updateProgress: initialProgress });
    expect(shell.callsOf("check_for_updates")).toEqual([{ gameId: other.id, fresh: false }]);
  });

  it("cancelAndDelete while a job runs asks the worker to discard, and the job ends as cancelled", async () => {
    const job = deferred<InstallOutcome>();
    const shell = backEnd({ install_updates: () => job.promise, cancel_install: () => null });
    const core = testCore({ library: [tolmek], selectedGameId: tolmek.id, updateStatus: { kind: "up_to_date", version: "1" } });
    const running = installUpdates(core);
    await settle();
    await cancelAndDelete(core);
    expect(shell.callsOf("cancel_install")).toEqual([{ discard: true }]);
    job.resolve(outcome({ discarded: true }));
    await running;
    expect(core.get()).toMatchObject({ updatePaused: false, updateGameId: null, updatePausing: false });
    expect(core.get().updateProgress).toEqual(initialProgress);
    expect(core.chunkMap.stage).toBe("Cancelled");
    expect(shell.callsOf("discard_partial_install")).toEqual([]);
  });

  it("the sampler reads the job's byte totals only while it downloads", async () => {
    const job = deferred<InstallOutcome>();
    backEnd({ install_updates: () => job.promise });
    const core = testCore({ library: [tolmek], selectedGameId: tolmek.id });
    const probe = vi.spyOn(core.sampler, "begin");
    const running = installUpdates(core);
    const read = probe.mock.calls[0][0];
    expect(read()).toBeNull();
    core.dispatch(
      { type: "update_event", event: { kind: "stage", stage: "Downloading", total_files: 1, total_bytes: 10, total_chunks: 1 } },
      { type: "update_event", event: { kind: "network", bytes_received: 7, idle_ms: 0, requests: 0, retrying: 0 } },
    );
    expect(read()).toEqual({ download: 7, disk: 0 });
    job.resolve(outcome({ up_to_date_before: true }));
    await running;
    expect(read()).toBeNull();
  });
});
