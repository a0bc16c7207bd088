// The page-wide launcher state and the actions every screen uses. The record
// lives in the launcher core; the provider runs the start-up and the timers
// while it is mounted and redraws its children when the record changes.
import { createContext, useContext, useEffect, useMemo, useState, useSyncExternalStore, type ReactNode } from "react";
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

const LauncherContext = createContext<LauncherValue | null>(null);

export interface LauncherProviderProps {
  children?: ReactNode;
  // Tests give their own models; the page uses the shared ones.
  chunkMap?: ChunkMapModel;
  sampler?: SpeedSampler;
}

export function LauncherProvider({ children, chunkMap, sampler }: LauncherProviderProps) {
  const clock = useClock();
  const [core] = useState(() => createLauncherCore({ clock, chunkMap, sampler }));
  const [actions] = useState(() => launcherActions(core));
  const state = useSyncExternalStore(core.subscribe, core.get);

  useEffect(() => {
    const stops = [watchAccessRegained(core), bootstrap(core), startTimers(core)];
    return () => stops.forEach((stop) => stop());
  }, [core]);

  const value = useMemo<LauncherValue>(
    () => ({
      ...state,
      ...actions,
      isAuthenticated: state.session.authenticated,
      selectedGame: selectedGameOf(state),
      chunkMap: core.chunkMap,
      sampler: core.sampler,
    }),
    [state, actions, core],
  );
  return <LauncherContext.Provider value={value}>{children}</LauncherContext.Provider>;
}

export function useLauncher(): LauncherValue {
  const value = useContext(LauncherContext);
  if (!value) throw new Error("useLauncher must be used within a LauncherProvider");
  return value;
}
