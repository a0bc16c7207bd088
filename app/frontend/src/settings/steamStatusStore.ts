// The Steam library change that waits for a Steam restart: one store for the
// page, polled only while something subscribes.
import { useSyncExternalStore } from "react";
import { showToast } from "../api/toasts";
import { errorText } from "../api/errorText";
import { realClock, type Clock } from "../state/clock";
import { settingsApi } from "./settingsApi";

// `pending`: true adds, false removes, null (or absent): nothing waits.
export interface RestartStatus {
  pending?: boolean | null;
  restart_blocked?: string | null;
}

export interface SteamStatusSnapshot {
  status: RestartStatus | null;
  restarting: boolean;
  dismissed: boolean;
}

export const STEAM_POLL_MS = 10_000;

interface SteamApi {
  steamShortcutStatus(): Promise<unknown>;
  restartSteam(): Promise<unknown>;
}

export const isPending = (s: RestartStatus | null) => s != null && s.pending != null;

export function createSteamStatusStore(api: SteamApi = settingsApi, clock: Clock = realClock) {
  let snapshot: SteamStatusSnapshot = { status: null, restarting: false, dismissed: false };
  const subscribers = new Set<() => void>();
  let stopTimer: (() => void) | null = null;
  const set = (patch: Partial<SteamStatusSnapshot>) => {
    snapshot = { ...snapshot, ...patch };
    for (const s of [...subscribers]) s();
  };
  const take = (status: RestartStatus) => set({ status, dismissed: status.pending == null ? false : snapshot.dismissed });

  const poll = async () => {
    try {
      take((await api.steamShortcutStatus()) as RestartStatus);
    } catch (e) {
      console.warn("steam shortcut status", e);
    }
  };

  return {
    get: () => snapshot,
    poll,
    subscribe(fn: () => void) {
      subscribers.add(fn);
      if (subscribers.size === 1) {
        void poll();
        stopTimer = clock.every(STEAM_POLL_MS, () => void poll());
      }
      return () => {
        if (!subscribers.delete(fn) || subscribers.size > 0) return;
        stopTimer?.();
        stopTimer = null;
      };
    },
    dismiss: () => set({ dismissed: true }),
    async restart() {
      const adding = snapshot.status?.pending !== false;
      set({ restarting: true });
      const id = showToast({ kind: "progress", message: "Restarting Steam..." });
      try {
        const status = (await api.restartSteam()) as RestartStatus;
        set({ status, restarting: false });
        showToast({
          id,
          kind: "ok",
          message: adding
            ? "Steam restarted. TOLMEK is in your Steam and SteamVR libraries."
            : "Steam restarted. TOLMEK is out of your Steam and SteamVR libraries.",
        });
      } catch (e) {
        set({ restarting: false });
        showToast({ id, kind: "error", message: errorText(e) });
        await poll();
      }
    },
  };
}

export type SteamStatusStore = ReturnType<typeof createSteamStatusStore>;

export const steamStatusStore = createSteamStatusStore();

export function useSteamStatus(store: SteamStatusStore = steamStatusStore): SteamStatusSnapshot {
  return useSyncExternalStore(store.subscribe, store.get, store.get);
}

export const useSteamShortcutPending = (store: SteamStatusStore = steamStatusStore) => isPending(useSteamStatus(store).status);
