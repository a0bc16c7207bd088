// The update state of the library's games and the installed-apps records:
// checked at mount, on a timer, after every job and whenever the library,
// the sign-in or the selected game's status changes. The background checks
// ask only about what a check can change (installed games, and the game
// shown), a few at a time; asking for everything checks every game.
import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { libraryApi } from "./libraryApi";
import type { InstalledAppView, LibraryGame, UpdateCheck } from "../api/types";
import { useClock } from "./clock";
import { errorText } from "../api/errorText";
import { useLauncher } from "./LauncherProvider";

export const RECHECK_INTERVAL_MS = 900_000;
// Checks in flight at once during a check of the library.
export const CHECKS_AT_ONCE = 4;

export interface LibraryStatusValue {
  statuses: Record<string, UpdateCheck>;
  apps: Record<string, InstalledAppView>;
  checking: Record<string, boolean>;
  updatesAvailable: number;
  recheck(gameId: string, fresh?: boolean): Promise<void>;
  recheckAll(fresh?: boolean): Promise<void>;
}

// Installed games with a newer version; roll-backs and first installs do not count.
export function countUpdatesAvailable(library: LibraryGame[], statuses: Record<string, UpdateCheck>): number {
  return library.filter((g) => {
    const s = statuses[g.id];
    return s?.kind === "available" && s.installed_version !== null && !s.older;
  }).length;
}

// Installed as far as the page knows: by the library entry or the app record.
export function isInstalled(game: LibraryGame, app: InstalledAppView | undefined): boolean {
  return !!game.installed_version || !!app?.installed_version || !!app?.exists;
}

// Runs every task, at most `limit` at a time.
async function inBatches(tasks: (() => Promise<void>)[], limit: number): Promise<void> {
  let next = 0;
  const lane = async () => {
    while (next < tasks.length) await tasks[next++]();
  };
  await Promise.all(Array.from({ length: Math.min(limit, tasks.length) }, lane));
}

const LibraryStatusContext = createContext<LibraryStatusValue | null>(null);

export function LibraryStatusProvider({ children }: { children?: ReactNode }) {
  const { library, isAuthenticated, selectedGameId, running, updateStatus } = useLauncher((l) => ({
    library: l.library,
    isAuthenticated: l.isAuthenticated,
    selectedGameId: l.selectedGameId,
    running: l.updateProgress.running,
    updateStatus: l.updateStatus,
  }));
  const clock = useClock();
  const [statuses, setStatuses] = useState<Record<string, UpdateCheck>>({});
  const [apps, setApps] = useState<Record<string, InstalledAppView>>({});
  const [checking, setChecking] = useState<Record<string, boolean>>({});
  // Timers and late answers see the library of the latest render.
  const libraryRef = useRef(library);
  libraryRef.current = library;
  const selectedRef = useRef(selectedGameId);
  selectedRef.current = selectedGameId;

  const recheck = useCallback(async (gameId: string, fresh = false) => {
    const game = libraryRef.current.find((g) => g.id === gameId);
    if (!game || game.installed_only) return;
    setChecking((c) => ({ ...c, [gameId]: true }));
    let status: UpdateCheck;
    try {
      status = await libraryApi.checkForUpdates(gameId, fresh);
    } catch (e) {
      status = { kind: "error", message: errorText(e) };
    }
    setStatuses((s) => ({ ...s, [gameId]: status }));
    setChecking((c) => ({ ...c, [gameId]: false }));
  }, []);

  const appsRef = useRef(apps);
  const refreshApps = useCallback(async () => {
    try {
      const list = await libraryApi.listApps();
      appsRef.current = Object.fromEntries(list.map((a) => [a.app_id, a]));
      setApps(appsRef.current);
    } catch (e) {
      console.warn("list_apps failed", e);
    }
  }, []);

  const recheckAll = useCallback(
    async (fresh = false) => {
      const library = libraryRef.current;
      // The app records first: they tell which games are installed.
      if (!fresh) await refreshApps();
      const games = library.filter((g) => fresh || g.id === selectedRef.current || isInstalled(g, appsRef.current[g.id]));
      const checks = games.map((g) => () => recheck(g.id, fresh));
      await Promise.all([fresh ? refreshApps() : Promise.resolve(), inBatches(checks, CHECKS_AT_ONCE)]);
    },
    [recheck, refreshApps],
  );

  const idsKey = library.map((g) => g.id).join("\n");
  useEffect(() => {
    void recheckAll();
  }, [idsKey, isAuthenticated, recheckAll]);

  useEffect(() => clock.every(RECHECK_INTERVAL_MS, () => void recheckAll()), [clock, recheckAll]);

  const wasRunning = useRef(running);
  useEffect(() => {
    if (wasRunning.current && !running) void recheckAll();
    wasRunning.current = running;
  }, [running, recheckAll]);

  const lastSelected = useRef<string | null | undefined>(undefined);
  useEffect(() => {
    const selectionChanged = lastSelected.current !== selectedGameId;
    lastSelected.current = selectedGameId;
    if (selectedGameId && (selectionChanged || updateStatus !== null)) void recheck(selectedGameId);
  }, [selectedGameId, updateStatus, recheck]);

  const value = useMemo<LibraryStatusValue>(
    () => ({ statuses, apps, checking, updatesAvailable: countUpdatesAvailable(library, statuses), recheck, recheckAll }),
    [library, statuses, apps, checking, recheck, recheckAll],
  );
  return <LibraryStatusContext.Provider value={value}>{children}</LibraryStatusContext.Provider>;
}

export function useLibraryStatus(): LibraryStatusValue {
  const value = useContext(LibraryStatusContext);
  if (!value) throw new Error("useLibraryStatus must be used within LibraryStatusProvider");
  return value;
}
