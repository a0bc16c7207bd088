// The downloads view: the current job with its panel, every library game
// with its state and button, and the last finished job.
import { History, Library, Loader2, RefreshCw } from "lucide-react";
import { useEffect, useMemo, useRef, useState } from "react";
import { useMutation } from "../api/mutation";
import { useLauncher } from "../state/LauncherProvider";
import { useLibraryStatus } from "../state/LibraryStatusProvider";
import { isProgressIndeterminate, progressPercent, type UpdateMode } from "../state/progress";
import { useRunningGames } from "../state/useRunningGames";
import { isVrGame, vrGameIcon } from "../state/vrGame";
import { Button } from "../ui/button";
import { CardTitle, SectionLabel } from "../ui/card";
import { EmptyState } from "../ui/emptyState";
import { PageHeader } from "../ui/pageHeader";
import { SettingsBlock, SettingsSection } from "../ui/settings";
import { DownloadsRow } from "./DownloadsRow";
import { FinishedDownloadDetails } from "./FinishedDownloadDetails";
import { GameTile } from "./GameTile";
import { LibraryFailed, LocalLibraryNotice } from "./LibraryUnread";
import { UpdateProgressPanel } from "./UpdateProgressPanel";
import { UpdateResultCard } from "./UpdateResultCard";

export const busyReason = "Wait for the current download to finish, or cancel it";

export function jobSubtitle(mode: UpdateMode, version: string | null): string {
  switch (mode) {
    case "install":
      return version ? `Installing ${version}` : "Installing";
    case "rollback":
      return version ? `Rolling back to ${version}` : "Rolling back";
    case "verify":
      return version ? `Verifying ${version}` : "Verifying files";
    default:
      return version ? `Updating to ${version}` : "Updating";
  }
}

export function DownloadsView() {
  const l = useLauncher((s) => ({
    checkUpdates: s.checkUpdates,
    installUpdates: s.installUpdates,
    config: s.config,
    dismissUpdateResult: s.dismissUpdateResult,
    isAuthenticated: s.isAuthenticated,
    library: s.library,
    libraryError: s.libraryError,
    libraryLoaded: s.libraryLoaded,
    libraryLocal: s.libraryLocal,
    selectGame: s.selectGame,
    selectedGameId: s.selectedGameId,
    setView: s.setView,
    updateFailure: s.updateFailure,
    updateGameId: s.updateGameId,
    updatePaused: s.updatePaused,
    updateProgress: s.updateProgress,
    updateResult: s.updateResult,
  }));
  const lib = useLibraryStatus();
  const [starting, setStarting] = useState<string | null>(null);
  const [pending, setPending] = useState<string | null>(null);
  const checkAll = useMutation(() => lib.recheckAll(true));
  const checkingAll = checkAll.busy;
  const p = l.updateProgress;
  const jobActive = p.running || l.updatePaused;
  const jobGameId = l.updateGameId;
  const ids = useMemo(() => l.library.filter((g) => !g.custom).map((g) => g.id), [l.library]);
  const { running } = useRunningGames(ids);
  const activeRef = useRef(jobActive);
  activeRef.current = jobActive;

  // "Resume" installs the selected game: keep the paused game selected.
  const { updatePaused, selectedGameId, selectGame, setView } = l;
  useEffect(() => {
    if (updatePaused && jobGameId && jobGameId !== selectedGameId) {
      selectGame(jobGameId);
      setView("downloads");
    }
  }, [updatePaused, jobGameId, selectedGameId, selectGame, setView]);

  // The install waits one turn of the event loop, so that the selection of
  // the started game has reached the launcher state before it reads it.
  const { installUpdates } = l;
  useEffect(() => {
    if (pending === null) return;
    if (selectedGameId !== pending) {
      setPending(null);
      setStarting(null);
      return;
    }
    const timer = setTimeout(() => {
      setPending(null);
      setStarting(null);
      if (!activeRef.current) void installUpdates();
    }, 0);
    return () => clearTimeout(timer);
  }, [pending, selectedGameId, installUpdates]);

  const start = async (gameId: string) => {
    if (jobActive || starting !== null) return;
    setStarting(gameId);
    if (l.selectedGameId !== gameId) {
      l.selectGame(gameId);
      l.setView("downloads");
    }
    let status;
    try {
      status = await l.checkUpdates(gameId, true);
    } catch {
      status = null;
    }
    if (status?.kind === "available") setPending(gameId);
    else setStarting(null);
  };

  const jobGame = l.library.find((g) => g.id === jobGameId);
  const jobName = jobGame?.display_name || jobGameId || "Game";
  const jobStatus = jobGameId ? lib.statuses[jobGameId] : undefined;
  const version =
    jobStatus?.kind === "available" ? jobStatus.available_version : jobStatus?.kind === "up_to_date" ? jobStatus.version : null;
  const percent = progressPercent(p);
  const indeterminate = !l.updatePaused && isProgressIndeterminate(p);
  const iconOf = (id: string | null) => (isVrGame(id, l.config) ? vrGameIcon : null);
  const result = l.updateResult;
  const resultGame = result ? l.library.find((g) => g.id === result.gameId) : undefined;

  return (
    <div className="flex min-h-full flex-col">
      <PageHeader
        title="Downloads"
        actions={
          <Button
            size="sm"
            variant="secondary"
            disabled={checkingAll || !l.isAuthenticated || l.library.length === 0}
            onClick={() => void checkAll.run()}
          >
            {checkingAll ? <Loader2 className="animate-spin" aria-hidden="true" /> : <RefreshCw aria-hidden="true" />}
            Check for updates
          </Button>
        }
      />
      {/* Centred in a wide window, as the other views' columns are. */}
      <div className="mx-auto flex w-full max-w-[980px] flex-col gap-[18px] px-8 pb-10 pt-6">
        <section className="flex flex-col gap-3" aria-label="Current download">
          <SectionLabel>{l.updatePaused ? "Paused" : p.running ? "Downloading" : "Current download"}</SectionLabel>
          {jobActive ? (
            <>
              <div className="flex items-center gap-3">
                <GameTile name={jobName} icon={iconOf(jobGameId)} custom={jobGame?.custom} progress={{ percent, indeterminate }} />
                <div className="flex min-w-0 flex-1 flex-col">
                  <CardTitle>{jobName}</CardTitle>
                  <span className="text-[13px] text-text-muted">{jobSubtitle(p.mode, version)}</span>
                </div>
                {jobGame && (
                  <Button size="sm" variant="ghost" onClick={() => l.selectGame(jobGame.id)}>
                    Open game page
                  </Button>
                )}
              </div>
              <UpdateProgressPanel />
            </>
          ) : (
            <EmptyState
              mark="white"
              title="Nothing is downloading."
              description="Installs, updates and file checks show their progress here."
            />
          )}
        </section>

        <SettingsSection
          title="Library"
          icon={<Library />}
          description="What is installed on this computer and what is waiting to download."
        >
          {l.libraryLocal && l.libraryError && l.library.length > 0 && <LocalLibraryNotice error={l.libraryError} />}
          {l.library.length === 0 ? (
            <SettingsBlock>
              {l.isAuthenticated && l.libraryError ? (
                <LibraryFailed error={l.libraryError} />
              ) : l.isAuthenticated && !l.libraryLoaded ? (
                <p role="status" className="flex items-center gap-2 text-[13px] text-text-secondary">
                  <Loader2 className="size-4 animate-spin" aria-hidden="true" />
                  Loading your library…
                </p>
              ) : (
                <EmptyState mark="white" title={l.isAuthenticated ? "No games in your library yet." : "Sign in to see your library."} />
              )}
            </SettingsBlock>
          ) : (
            l.library.map((g) => (
              <DownloadsRow
                key={g.id}
                game={g}
                icon={iconOf(g.id)}
                status={lib.statuses[g.id]}
                app={lib.apps[g.id]}
                failure={l.updateFailure?.gameId === g.id ? l.updateFailure.message : null}
                failureMode={l.updateFailure?.gameId === g.id ? l.updateFailure.mode : undefined}
                checking={!!lib.checking[g.id]}
                active={jobActive && jobGameId === g.id}
                paused={l.updatePaused}
                progress={{ percent, indeterminate }}
                starting={starting === g.id}
                gameRunning={running.has(g.id)}
                disabled={!l.isAuthenticated || jobActive || starting !== null}
                disabledReason={jobActive ? busyReason : undefined}
                onStart={() => void start(g.id)}
                onRetry={() => void lib.recheck(g.id, true)}
                onOpen={() => l.selectGame(g.id)}
              />
            ))
          )}
        </SettingsSection>

        {!jobActive && result && (
          <SettingsSection title="Recent downloads" icon={<History />} description={resultGame?.display_name || result.gameId}>
            <div className="px-5 pb-3">
              <UpdateResultCard result={result} onClose={l.dismissUpdateResult} className="shadow-none" />
            </div>
            <FinishedDownloadDetails />
          </SettingsSection>
        )}
      </div>
    </div>
  );
}
