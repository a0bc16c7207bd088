// The launcher's own update: checks (one at a time), the background
// download, the desktop notice, the install at start-up, and installing on
// request, refused while a game update runs.
import { applySelfUpdate, checkSelfUpdate, downloadSelfUpdate } from "../api/selfUpdate";
import type { SelfUpdateStatus } from "../api/types";
import { errorText } from "../api/errorText";
import { type LauncherCore } from "./launcherCore";
import { selfUpdateBlockedText } from "./launcherState";
import { noticeIfEnabled } from "./notices";

async function announce(core: LauncherCore, status: SelfUpdateStatus): Promise<void> {
  const version = status.latest_version ?? "";
  if (version === core.memory.lastAnnouncedLauncherVersion) return;
  core.memory.lastAnnouncedLauncherVersion = version;
  await noticeIfEnabled("update_available", "Update available", `Launcher ${version} is ready to install.`);
}

async function downloadInBackground(core: LauncherCore): Promise<void> {
  if (core.memory.selfUpdateDownloadInFlight) return;
  core.memory.selfUpdateDownloadInFlight = true;
  try {
    const status = await downloadSelfUpdate();
    if (!core.get().selfUpdateInstalling) core.dispatch({ type: "set_self_update", status });
  } catch (e) {
    console.warn("download_self_update failed", e);
  } finally {
    core.memory.selfUpdateDownloadInFlight = false;
  }
}

export async function checkLauncherSelfUpdate(core: LauncherCore): Promise<void> {
  if (core.memory.selfUpdateCheckInFlight || core.get().selfUpdateInstalling) return;
  core.memory.selfUpdateCheckInFlight = true;
  core.memory.selfUpdateCheckStartedAt = core.clock.now();
  core.dispatch({ type: "set_self_update_checking", checking: true }, { type: "set_self_update_error", error: null });
  try {
    const status = await checkSelfUpdate();
    const s = core.get();
    if (s.selfUpdateInstalling) return;
    if (status.error && s.selfUpdate?.available) {
      // A failed re-check does not hide an update already found.
      core.dispatch({ type: "set_self_update", status: { ...s.selfUpdate, error: status.error } });
      return;
    }
    core.dispatch({ type: "set_self_update", status });
    if (status.available) {
      void announce(core, status);
      if (!status.ready) void downloadInBackground(core);
    }
  } catch (e) {
    console.warn("check_self_update failed", e);
  } finally {
    core.memory.selfUpdateCheckInFlight = false;
    core.dispatch({ type: "set_self_update_checking", checking: false, checkedAt: core.clock.now() });
  }
}

// At start-up a newer launcher is installed at once.
export async function checkLauncherAtStartup(core: LauncherCore): Promise<void> {
  if (core.memory.selfUpdateCheckInFlight) return;
  core.memory.selfUpdateCheckInFlight = true;
  core.memory.selfUpdateCheckStartedAt = core.clock.now();
  let status: SelfUpdateStatus;
  try {
    status = await checkSelfUpdate();
  } catch (e) {
    console.warn("check_self_update failed", e);
    return;
  } finally {
    core.memory.selfUpdateCheckInFlight = false;
  }
  core.dispatch({ type: "set_self_update", status }, { type: "set_self_update_checking", checking: false, checkedAt: core.clock.now() });
  if (status.available) await applyLauncherSelfUpdate(core, status);
}

export async function applyLauncherSelfUpdate(core: LauncherCore, given?: SelfUpdateStatus | null): Promise<void> {
  const s = core.get();
  const status = given ?? s.selfUpdate;
  if (!status?.available || s.selfUpdateInstalling) return;
  if (s.updateProgress.running) {
    core.dispatch({ type: "set_self_update_error", error: selfUpdateBlockedText });
    return;
  }
  core.dispatch(
    { type: "set_self_update_error", error: null },
    { type: "set_self_update_installing", installing: true },
    { type: "set_self_update_progress", progress: { downloaded: 0 } },
  );
  try {
    await applySelfUpdate((downloaded, total) =>
      core.dispatch({
        type: "set_self_update_progress",
        progress: total == null ? { downloaded } : { downloaded, total },
      }),
    );
    // The back end restarts the launcher once installed; returning means
    // there was nothing to install.
    core.dispatch(
      { type: "set_self_update_installing", installing: false },
      { type: "set_self_update", status: { ...status, available: false, latest_version: undefined, ready: false } },
    );
  } catch (e) {
    core.dispatch({ type: "set_self_update_error", error: errorText(e) }, { type: "set_self_update_installing", installing: false });
  }
}
