// The provider's periodic checks and its reactions to the window gaining
// the focus. Every condition reads the latest state when the timer fires.
import { onFocusChanged, subscribeWhileMounted } from "../api/bridge";
import { refreshProfile } from "./account";
import type { LauncherCore } from "./launcherCore";
import { checkLauncherSelfUpdate } from "./launcherSelfUpdate";
import { checkUpdates } from "./updateJob";

export const SELF_UPDATE_TICK_MS = 60_000;
export const SELF_UPDATE_EVERY_MS = 900_000;
export const SELF_UPDATE_ON_FOCUS_AFTER_MS = 300_000;
export const ACCOUNT_TICK_MS = 900_000;
export const PROFILE_ON_FOCUS_AFTER_MS = 30_000;

const sinceSelfUpdateCheck = (core: LauncherCore) => core.clock.now() - core.memory.selfUpdateCheckStartedAt;

function selfUpdateTick(core: LauncherCore): void {
  if (core.get().bootstrapped && sinceSelfUpdateCheck(core) >= SELF_UPDATE_EVERY_MS) void checkLauncherSelfUpdate(core);
}

function accountTick(core: LauncherCore): void {
  const s = core.get();
  if (!s.session.authenticated) return;
  void refreshProfile(core);
  // A running or paused job owns the status; a check would overwrite it.
  if (s.selectedGameId && !s.updateProgress.running && !s.updatePaused) void checkUpdates(core, s.selectedGameId);
}

function focusGained(core: LauncherCore): void {
  const s = core.get();
  if (s.bootstrapped) {
    core.dispatch({ type: "set_self_update_error", error: null });
    if (sinceSelfUpdateCheck(core) >= SELF_UPDATE_ON_FOCUS_AFTER_MS) void checkLauncherSelfUpdate(core);
  }
  // Waiting for access to be granted: look again when the user comes back.
  const now = core.clock.now();
  if (
    s.session.authenticated &&
    s.profile?.has_access === false &&
    now - core.memory.lastFocusProfileRefresh >= PROFILE_ON_FOCUS_AFTER_MS
  ) {
    core.memory.lastFocusProfileRefresh = now;
    void refreshProfile(core);
  }
}

// Starts every timer and the one focus subscription; returns the stop.
export function startTimers(core: LauncherCore): () => void {
  const stops = [
    core.clock.every(SELF_UPDATE_TICK_MS, () => selfUpdateTick(core)),
    core.clock.every(ACCOUNT_TICK_MS, () => accountTick(core)),
    subscribeWhileMounted(
      () => onFocusChanged((focused) => focused && focusGained(core)),
      (e) => console.warn("onFocusChanged failed", e),
    ),
  ];
  return () => stops.forEach((stop) => stop());
}
