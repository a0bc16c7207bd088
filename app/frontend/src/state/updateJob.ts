// The selected game's update: the check, the job (install, update, roll-back
// or verification) with its chunk map and throughput sampler, pausing, and
// stopping with the partial download deleted.
import { isLocalEntry } from "./localLibrary";
import { confirmBox } from "../api/dialogs";
import { libraryApi } from "./libraryApi";
import { failureWords, serviceErrorText } from "../api/serviceError";
import { dismissToast, showToast } from "../api/toasts";
import type { InstallOutcome, LibraryGame, UpdateCheck } from "../api/types";
import { errorText } from "../api/errorText";
import { type LauncherCore } from "./launcherCore";
import { selfUpdateBlockedText } from "./launcherState";
import { jobFailedText } from "./jobStall";
import { noticeIfEnabled } from "./notices";
import { initialProgress, progressPercent, type UpdateMode } from "./progress";

// The toast of a failed job: it goes with the account when the user signs out.
export const updateFailedToast = "update-failed";

export function dismissUpdateFailure(): void {
  dismissToast(updateFailedToast);
}

export const gameName = (game: LibraryGame | undefined, id: string): string => game?.display_name || id;

// A check's answer is the selected game's status only while that game is
// still selected: a slow answer for the previous selection must not show
// on the next game.
function storeStatus(core: LauncherCore, gameId: string, status: UpdateCheck): void {
  if (core.get().selectedGameId === gameId) core.dispatch({ type: "set_update_status", status });
}

async function announceAvailable(core: LauncherCore, game: LibraryGame | undefined, id: string, status: UpdateCheck) {
  // With nothing installed there is nothing to update (a game never
  // installed, or one just uninstalled).
  if (status.kind !== "available" || status.installed_version === null) return;
  if (status.available_version === core.memory.lastAnnouncedGameVersion) return;
  core.memory.lastAnnouncedGameVersion = status.available_version;
  await noticeIfEnabled(
    "update_available",
    status.older ? "Older version available" : "Update available",
    `${gameName(game, id)} ${status.available_version} is ready to download.`,
  );
}

export async function checkUpdates(core: LauncherCore, gameId?: string | null, fresh = false): Promise<UpdateCheck | null> {
  const id = gameId ?? core.get().selectedGameId;
  if (!id) {
    core.dispatch({ type: "set_update_status", status: null });
    return null;
  }
  const game = core.get().library.find((g) => g.id === id);
  // Listed from this computer alone, an added game is known to be one without asking.
  if (game?.custom && isLocalEntry(game)) {
    const status: UpdateCheck = { kind: "custom" };
    storeStatus(core, id, status);
    return status;
  }
  if (game?.installed_only) {
    const status: UpdateCheck = { kind: "up_to_date", version: game.installed_version ?? "" };
    storeStatus(core, id, status);
    return status;
  }
  let status: UpdateCheck;
  try {
    status = await libraryApi.checkForUpdates(id, fresh);
  } catch (e) {
    console.warn("check_for_updates failed", e);
    // A known status stays (a passing failure must not hide Launch); with
    // none yet, the page would wait on "Checking…" for good, so it gets the
    // failure and its Retry.
    if (core.get().updateStatus === null) storeStatus(core, id, { kind: "error", message: serviceErrorText(e) });
    return null;
  }
  storeStatus(core, id, status);
  void announceAvailable(core, game, id, status);
  return status;
}

function modeOf(status: UpdateCheck, verify: boolean): UpdateMode {
  if (verify && status.kind === "up_to_date") return "verify";
  if (status.kind === "available" && status.installed_version === null) return "install";
  if (status.kind === "available" && status.older) return "rollback";
  return "update";
}

function prepare(core: LauncherCore, gameId: string, mode: UpdateMode): void {
  const before = core.get();
  const resumed = before.updatePaused && before.updateGameId === gameId;
  const resumedPercent = resumed ? progressPercent(before.updateProgress) : 0;
  core.chunkMap.begin(resumed);
  core.sampler.begin(() => {
    const p = core.get().updateProgress;
    return p.running && p.stage === "Downloading" ? { download: p.bytesDownloaded, disk: p.bytesWritten } : null;
  });
  core.dispatch(
    { type: "set_update_result", result: null },
    { type: "set_update_failure", failure: null },
    {
      type: "set_update_progress",
      progress: { ...initialProgress, mode, running: true, stage: "Starting", startedAt: core.clock.now(), resumedPercent },
    },
    { type: "set_update_paused", value: false },
    { type: "set_update_pausing", value: false },
    { type: "set_update_game", gameId },
  );
}

// The notice goes out on its own: reading the settings for it must not keep
// the finished job on screen.
function finished(core: LauncherCore, game: LibraryGame, outcome: InstallOutcome): void {
  storeStatus(core, game.id, { kind: "up_to_date", version: outcome.version });
  core.dispatch({ type: "finish_update", gameId: game.id, version: outcome.version, now: core.clock.now() });
  if (!outcome.up_to_date_before)
    void noticeIfEnabled(
      "download_complete",
      "Download complete",
      `${gameName(game, game.id)} ${outcome.version} is installed and ready to launch.`,
    );
}

function confirmRollback(name: string, status: Extract<UpdateCheck, { kind: "available" }>): Promise<boolean> {
  const from = status.installed_version ? ` from ${status.installed_version}` : "";
  return confirmBox(`Roll back ${name}${from} to the older ${status.available_version}?`, {
    title: `Roll back ${name}`,
    kind: "warning",
    okLabel: "Roll back",
  }).catch(() => false);
}

export async function installUpdates(core: LauncherCore, verify = false): Promise<void> {
  const s = core.get();
  const game = s.library.find((g) => g.id === s.selectedGameId);
  if (!game) return;
  let status = s.updateStatus;
  if (verify) {
    // A check that fails leaves the repair to the job itself, which says why it cannot run.
    status = (await checkUpdates(core, game.id, true)) ?? core.get().updateStatus;
    if (status?.kind === "custom" || status?.kind === "not_signed_in") return;
  }
  // Without a status to tell, a repair after a failure redoes the job that failed.
  const failedMode = s.updateFailure?.gameId === game.id ? s.updateFailure.mode : undefined;
  const mode = status?.kind === "available" || status?.kind === "up_to_date" ? modeOf(status, verify) : (failedMode ?? "update");
  // Going back replaces the installed version with an older one: never on one click.
  if (mode === "rollback" && status?.kind === "available" && !(await confirmRollback(gameName(game, game.id), status))) return;
  prepare(core, game.id, mode);

  let kept = false;
  try {
    const outcome = await libraryApi.installUpdates(game.id, gameName(game, game.id));
    core.chunkMap.settle(outcome.discarded ? "cancelled" : outcome.paused ? "paused" : "finished");
    if (outcome.discarded) {
      core.dispatch({ type: "set_update_paused", value: false }, { type: "set_update_progress", progress: initialProgress });
      void checkUpdates(core);
    } else if (outcome.paused) {
      kept = true;
      if (mode === "verify") core.dispatch({ type: "set_update_progress", progress: initialProgress });
      else core.dispatch({ type: "set_update_paused", value: true });
    } else {
      kept = true;
      finished(core, game, outcome);
    }
  } catch (e) {
    core.chunkMap.settle("failed");
    // A failure that signed the user out (the session ended) belongs to the
    // account that is gone.
    if (core.get().session.authenticated) {
      core.dispatch({ type: "set_update_failure", failure: { gameId: game.id, message: errorText(e), mode } });
      const raw = errorText(e);
      console.warn("install_updates failed", raw);
      showToast({
        id: updateFailedToast,
        kind: "error",
        message: jobFailedText(mode, raw),
        action: failureWords(raw).retry ? { label: "Retry", run: () => void retryJob(core, game.id, mode) } : undefined,
      });
    }
  } finally {
    core.sampler.stop();
    core.dispatch({ type: "patch_update_progress", patch: { running: false } }, { type: "set_update_pausing", value: false });
    if (!kept) core.dispatch({ type: "set_update_game", gameId: null });
    if (core.get().selfUpdateError === selfUpdateBlockedText) core.dispatch({ type: "set_self_update_error", error: null });
  }
}

// The failed job once more, for its own game even when another is selected now.
async function retryJob(core: LauncherCore, gameId: string, mode: UpdateMode): Promise<void> {
  if (core.get().updateProgress.running) return;
  if (core.get().selectedGameId !== gameId) {
    core.dispatch({ type: "set_selected_game", gameId });
    await checkUpdates(core, gameId);
  }
  await installUpdates(core, mode === "verify");
}

// Pauses the running job; the worker keeps what it has.
export async function cancelUpdate(core: LauncherCore): Promise<void> {
  core.dispatch({ type: "set_update_pausing", value: true });
  try {
    await libraryApi.cancelInstall(false);
  } catch (e) {
    console.warn("cancel_install failed", e);
    core.dispatch({ type: "set_update_pausing", value: false });
  }
}

// Stops the job and deletes its partial download: the running one through
// the worker, a paused one directly.
export async function cancelAndDelete(core: LauncherCore): Promise<void> {
  const s = core.get();
  if (s.updateProgress.running) {
    core.dispatch({ type: "set_update_pausing", value: true });
    try {
      await libraryApi.cancelInstall(true);
    } catch (e) {
      console.warn("cancel_install failed", e);
      core.dispatch({ type: "set_update_pausing", value: false });
    }
    return;
  }
  const id = s.updateGameId ?? s.selectedGameId;
  if (!id) return;
  try {
    await libraryApi.discardPartialInstall(id);
  } catch (e) {
    console.warn("discard_partial_install failed", e);
    return;
  }
  core.dispatch(
    { type: "set_update_paused", value: false },
    { type: "set_update_game", gameId: null },
    { type: "set_update_progress", progress: initialProgress },
  );
  void checkUpdates(core);
}
