// The page-wide launcher state and the actions every screen uses. The record
// lives in the launcher core; the provider runs the start-up and the timers
// while it is mounted. Each component reads the slice it shows, and redraws
// only when that slice changes: an install's progress changes the record up
// to once a frame, and only what shows progress should follow it.
import { createContext, useContext, useEffect, useState, type ReactNode } from "react";
import { useSyncExternalStoreWithSelector } from "use-sync-external-store/with-selector";
import type { LibraryGame, SelfUpdateStatus, UpdateCheck } from "../api/types";
import {
  avatarFailed,
  cancelLogin,
  login,
  logout,
  refreshLibrary,
  refreshProfile,
  respondPeerAccess,
  showSignIn,
  watchAccessRegained,
} from "./account";
import { bootstrap } from "./bootstrap";
import { keepPausedJob } from "./pausedJob";
import type { ChunkMapModel } from "./chunkMapModel";
import { useClock } from "./clock";
import { createLauncherCore, type LauncherCore } from "./launcherCore";
import { selectedGameOf, type LauncherState, type View } from "./launcherState";
import { applyLauncherSelfUpdate, checkLauncherSelfUpdate } from "./launcherSelfUpdate";
import type { SpeedSampler } from "./speedSampler";
import { startTimers } from "./timers";
import { cancelAndDelete, cancelUpdate, checkUpdates, installUpdates } from "./updateJob";

export type PeerAccessDecision = "once" | "always" | "deny";

export interface LauncherActions {
  setView(view: View): void;
  selectGame(gameId: string): void;
  login(): Promise<void>;
  cancelLogin(): Promise<void>;
  logout(): Promise<void>;
  skipSignIn(): void;
  showSignIn(): void;
  dismissSessionEnded(): void;
  respondPeerAccess(requestId: number, decision: PeerAccessDecision): Promise<void>;
  refreshProfile(): Promise<void>;
  avatarFailed(address: string): void;
  refreshLibrary(): Promise<LibraryGame[] | null>;
  checkUpdates(gameId?: string | null, fresh?: boolean): Promise<UpdateCheck | null>;
  installUpdates(verify?: boolean): Promise<void>;
  dismissUpdateResult(): void;
  cancelUpdate(): Promise<void>;
  cancelAndDelete(): Promise<void>;
  checkLauncherSelfUpdate(): Promise<void>;
  applyLauncherSelfUpdate(status?: SelfUpdateStatus | null): Promise<void>;
}

export interface LauncherValue extends LauncherState, LauncherActions {
  isAuthenticated: boolean;
  selectedGame: LibraryGame | null;
  // The job's progress models, for the views that draw them.
  chunkMap: ChunkMapModel;
  sampler: SpeedSampler;
}

export function launcherActions(core: LauncherCore): LauncherActions {
  return {
    setView: (view) => core.dispatch({ type: "set_view", view }),
    selectGame(gameId) {
      core.dispatch({ type: "set_selected_game", gameId }, { type: "set_view", view: "game" });
      void checkUpdates(core, gameId);
    },
    login: () => login(core),
    cancelLogin: () => cancelLogin(core),
    logout: () => logout(core),
    skipSignIn: () => core.dispatch({ type: "set_sign_in_skipped", skipped: true }),
    showSignIn: () => showSignIn(core),
    dismissSessionEnded: () => core.dispatch({ type: "set_session_ended", reason: null }),
    respondPeerAccess: (requestId, decision) => respondPeerAccess(core, requestId, decision),
    refreshProfile: () => refreshProfile(core),
    avatarFailed: (address) => avatarFailed(core, address),
    refreshLibrary: () => refreshLibrary(core),
    checkUpdates: (gameId, fresh) => checkUpdates(core, gameId, fresh),
    installUpdates: (verify) => installUpdates(core, verify),
    dismissUpdateResult: () => core.dispatch({ type: "set_update_result", result: null }),
    cancelUpdate: () => cancelUpdate(core),
    cancelAndDelete: () => cancelAndDelete(core),
    checkLauncherSelfUpdate: () => checkLauncherSelfUpdate(core),
    applyLauncherSelfUpdate: (status) => applyLauncherSelfUpdate(core, status),
  };
}

// The record as components see it, made once per record.
interface LauncherStore {
  subscribe(listener: () => void): () => void;
  get(): LauncherValue;
}

function launcherStore(core: LauncherCore, actions: LauncherActions): LauncherStore {
  let state: LauncherState | null = null;
  let value: LauncherValue | null = null;
  return {
    subscribe: core.subscribe,
    get() {
      const now = core.get();
      if (now !== state || !value) {
        state = now;
        value = {
          ...now,
          ...actions,
          isAuthenticated: now.session.authenticated,
          selectedGame: selectedGameOf(now),
          chunkMap: core.chunkMap,
          sampler: core.sampler,
        };
      }
      return value;
    },
  };
}

const LauncherContext = createContext<LauncherStore | null>(null);

export interface LauncherProviderProps {
  children?: ReactNode;
  // Tests give their own models; the page uses the shared ones.
  chunkMap?: ChunkMapModel;
  sampler?: SpeedSampler;
}

export function LauncherProvider({ children, chunkMap, sampler }: LauncherProviderProps) {
  const clock = useClock();
  const [core] = useState(() => createLauncherCore({ clock, chunkMap, sampler }));
  const [store] = useState(() => launcherStore(core, launcherActions(core)));

  useEffect(() => {
    const stops = [watchAccessRegained(core), keepPausedJob(core), bootstrap(core), startTimers(core)];
    return () => stops.forEach((stop) => stop());
  }, [core]);

  return <LauncherContext.Provider value={store}>{children}</LauncherContext.Provider>;
}

// Equal when both hold the same values under the same keys (one level deep),
// so a selector may return a fresh object of the fields it picks.
export function shallowEqual<T>(a: T, b: T): boolean {
  if (Object.is(a, b)) return true;
  if (typeof a !== "object" || typeof b !== "object" || a === null || b === null) return false;
  if (Array.isArray(a) !== Array.isArray(b)) return false;
  const keys = Object.keys(a);
  if (keys.length !== Object.keys(b).length) return false;
  const x = a as Record<string, unknown>;
  const y = b as Record<string, unknown>;
  return keys.every((k) => Object.hasOwn(y, k) && Object.is(x[k], y[k]));
}

const whole = (l: LauncherValue) => l;

// The slice of the launcher a component shows: it redraws when the slice
// changes (by `equal`, shallow by default), not on every change of the
// record. Without a selector it follows the whole record.
export function useLauncher(): LauncherValue;
export function useLauncher<T>(select: (l: LauncherValue) => T, equal?: (a: T, b: T) => boolean): T;
export function useLauncher<T>(select?: (l: LauncherValue) => T, equal: (a: T, b: T) => boolean = shallowEqual): T | LauncherValue {
  const store = useContext(LauncherContext);
  if (!store) throw new Error("useLauncher must be used within a LauncherProvider");
  const pick: (l: LauncherValue) => T | LauncherValue = select ?? whole;
  const same = select ? (equal as (a: T | LauncherValue, b: T | LauncherValue) => boolean) : undefined;
  return useSyncExternalStoreWithSelector(store.subscribe, store.get, store.get, pick, same);
}
