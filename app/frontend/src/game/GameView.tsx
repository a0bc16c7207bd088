// The selected game's page: install, update, repair and launch it, pick its
// channel and launch mode, and watch its download. Without a selected game
// it is the empty library, the sign-in prompt or the invite gate.
import { ChevronDown, ChevronUp, Settings as Gear, Play } from "lucide-react";
import { useCallback, useEffect, useRef, useState } from "react";
import { confirmBox } from "../api/dialogs";
import { gameApi } from "./gameApi";
import { libraryApi } from "../state/libraryApi";
import { useMutation } from "../api/mutation";
import { Spinner } from "../ui/spinner";
import { failureWords } from "../api/serviceError";
import { showToast } from "../api/toasts";
import type { CustomGame, GameExited, LaunchOutcome, LibraryGame } from "../api/types";
import { formatBytes, useUnitSystem } from "../api/units";
import { InviteGate } from "../chat";
import { useLauncher } from "../state/LauncherProvider";
import { useRunningGames } from "../state/useRunningGames";
import { isVrGame } from "../state/vrGame";
import { Button } from "../ui/button";
import { EmptyState } from "../ui/emptyState";
import { GameHero } from "../ui/gameHero";
import { ActionStrip } from "../ui/actionStrip";
import { CustomGameDialog } from "./CustomGameDialog";
import { FriendsInGamePanel } from "./FriendsInGamePanel";
import { gameFacts, gameNameOf } from "./gameFacts";
import { GameOptionsDialog } from "./GameOptionsDialog";
import { GameStatusStrip } from "./GameStatusStrip";
import { LaunchModePicker } from "./LaunchModePicker";
import { mainButton, type MainAction } from "./mainButton";
import { PatchNotesCard } from "./PatchNotesCard";
import { SdkCardGrid } from "./SdkCardGrid";
import { statusStrip } from "./statusStrip";
import { UpdateProgressPanel } from "./UpdateProgressPanel";
import { useGameChannel } from "./useGameChannel";
import { useLaunchProfiles } from "./useLaunchProfiles";
import { useJobStall } from "../state/jobStall";
import { isLocalEntry } from "../state/localLibrary";
import { LibraryFailed, LocalLibraryNotice } from "./LibraryUnread";

export function GameView() {
  const { selectedGame, isAuthenticated, profile, showSignIn, libraryError, libraryLoaded } = useLauncher((l) => ({
    selectedGame: l.selectedGame,
    isAuthenticated: l.isAuthenticated,
    profile: l.profile,
    showSignIn: l.showSignIn,
    libraryError: l.libraryError,
    libraryLoaded: l.libraryLoaded,
  }));
  if (selectedGame) return <GamePage key={selectedGame.id} game={selectedGame} />;
  if (isAuthenticated && profile?.has_access === false) return <InviteGate />;
  return (
    <div className="flex h-full items-center justify-center p-6">
      {isAuthenticated && libraryError ? (
        <LibraryFailed error={libraryError} />
      ) : isAuthenticated && !libraryLoaded ? (
        <div role="status" className="flex items-center gap-3 text-[15px] text-text-secondary">
          <Spinner size={22} />
          Loading your library…
        </div>
      ) : isAuthenticated ? (
        <EmptyState mark="white" title="No games in your library yet." description="Games you own will appear here." />
      ) : (
        <EmptyState
          mark="white"
          title="Sign in to see your library."
          action={
            <Button size="sm" onClick={showSignIn}>
              Sign in
            </Button>
          }
        />
      )}
    </div>
  );
}

const failed = (what: string) => (e: unknown) => showToast({ kind: "error", message: `${what}: ${failureWords(e).text}` });

function GamePage({ game }: { game: LibraryGame }) {
  const l = useLauncher((s) => ({
    checkUpdates: s.checkUpdates,
    config: s.config,
    installUpdates: s.installUpdates,
    isAuthenticated: s.isAuthenticated,
    library: s.library,
    libraryError: s.libraryError,
    libraryLocal: s.libraryLocal,
    profile: s.profile,
    refreshLibrary: s.refreshLibrary,
    selectedGame: s.selectedGame,
    showSignIn: s.showSignIn,
    updateFailure: s.updateFailure,
    updateGameId: s.updateGameId,
    updatePaused: s.updatePaused,
    updateProgress: s.updateProgress,
    updateStatus: s.updateStatus,
  }));
  const [system] = useUnitSystem();
  const signedIn = l.isAuthenticated;
  const facts = gameFacts(l.updateStatus, game);
  const custom = facts.custom || game.custom === true;
  const name = gameNameOf(game);
  const vr = isVrGame(game.id, l.config);
  const progress = l.updateProgress;
  const stall = useJobStall(progress);
  const jobRunning = progress.running;
  const downloadHere = (jobRunning || l.updatePaused) && l.updateGameId === game.id;
  const downloadGame = l.library.find((g) => g.id === l.updateGameId);
  // Another game's job holds back this game's own jobs, never what needs none.
  const otherJob =
    (jobRunning || l.updatePaused) && l.updateGameId !== null && l.updateGameId !== game.id
      ? { name: downloadGame ? gameNameOf(downloadGame) : "another game" }
      : null;
  const ownJobRunning = jobRunning && !otherJob;

  const [lastLaunch, setLastLaunch] = useState<LaunchOutcome | null>(null);
  const [optionsOpen, setOptionsOpen] = useState(false);
  const [editing, setEditing] = useState<CustomGame | null>(null);
  const [detailsOpen, setDetailsOpen] = useState(downloadHere);
  useEffect(() => setDetailsOpen(downloadHere), [downloadHere]);

  // How this game's last run ended, when it did not end well.
  const [crash, setCrash] = useState<GameExited | null>(null);
  // Set from the launch's start until its game's exit is heard: a game that
  // fails at once may end before the launch answers.
  const launchedHere = useRef(false);
  const offeredNow = useRef<string | null>(null);
  offeredNow.current = l.updateStatus?.kind === "available" ? l.updateStatus.available_version : null;
  const wasRunning = useRef(false);
  const { running, recheck, launched, now } = useRunningGames(l.updateStatus?.kind === "custom" ? [] : [game.id], (exit) => {
    if ((wasRunning.current || launchedHere.current) && exit.crashed) {
      offeredAtCrash.current = offeredNow.current;
      setCrash(exit);
    }
    launchedHere.current = false;
  });
  const wanted = facts.installed && !ownJobRunning && signedIn;
  const channel = useGameChannel(game.id, l.config, signedIn, game.installed_only === true);
  const { profiles, profileId, setProfileId } = useLaunchProfiles(game.id, wanted, jobRunning);
  // A failure is told in a toast, even when the page went meanwhile.
  const launching = useMutation(
    () => {
      const since = now();
      launchedHere.current = true;
      return gameApi.launch(game.id, { profile_id: profileId, extra_args: [] }).then(
        (outcome) => {
          if (outcome.spawned) launched(game.id, since);
          else launchedHere.current = false;
          return outcome;
        },
        (e: unknown) => {
          launchedHere.current = false;
          failed("Launch failed")(e);
          return null;
        },
      );
    },
    {
      onSuccess: (outcome) => {
        if (outcome) setLastLaunch(outcome);
        void recheck();
      },
    },
  );
  const uninstalling = useMutation(() =>
    libraryApi
      .uninstallApp(game.id)
      .then(() => l.checkUpdates())
      .catch(failed("Uninstall failed")),
  );
  const removing = useMutation(() =>
    gameApi
      .removeCustomGame(game.id)
      .then(() => l.refreshLibrary())
      .catch(failed("Remove failed")),
  );
  const isRunning = running.has(game.id);
  wasRunning.current = isRunning || launching.busy;
  const busy = !signedIn || ownJobRunning || launching.busy || uninstalling.busy || removing.busy;

  // The last run's crash, and a launch refused for missing files, are old
  // news once a job (an update or a repair) starts.
  useEffect(() => {
    if (!ownJobRunning) return;
    setCrash(null);
    setLastLaunch(null);
  }, [ownJobRunning]);

  // A version offered after the crash is newer news than the crash.
  const offered = l.updateStatus?.kind === "available" ? l.updateStatus.available_version : null;
  const offeredAtCrash = useRef<string | null>(null);
  useEffect(() => {
    if (crash === null) return;
    if (offered !== null && offered !== offeredAtCrash.current) setCrash(null);
  }, [crash, offered]);

  const launch = () => {
    setCrash(null);
    void launching.run();
  };

  const run = (action: MainAction) => {
    if (action === "repair") void l.installUpdates(true);
    else if (action === "install") void l.installUpdates();
    else if (action === "launch") void launch();
    else if (action === "retry") void l.checkUpdates(game.id, true);
    else if (action === "signIn") l.showSignIn();
  };

  const uninstall = async () => {
    const ok = await confirmBox(`Uninstall ${name}? Installed game files will be deleted. Your account and settings are unaffected.`, {
      title: `Uninstall ${name}`,
      kind: "warning",
    }).catch(() => false);
    if (ok) await uninstalling.run();
  };

  const selectBranch = async (picked: string) => {
    if (picked === channel.branch) return;
    channel.setBranch(picked);
    try {
      await gameApi.setSelectedBranch(game.id, picked);
      await l.checkUpdates();
    } catch (e) {
      failed("Couldn't switch channel")(e);
    }
  };

  const selectProfile = useCallback(
    (id: string) => {
      setProfileId(id);
      gameApi.setSelectedProfile(game.id, id).catch(() => {});
    },
    [game.id, setProfileId],
  );

  const editCustom = async () => {
    const list = await gameApi.listCustomGames().catch(() => null);
    const found = list?.find((g) => g.id === game.id);
    if (found) setEditing(found);
  };

  const removeCustom = async () => {
    const ok = await confirmBox(`Remove ${name} from your library? The game's files are not touched.`, {
      title: `Remove ${name}`,
      kind: "warning",
    }).catch(() => false);
    if (ok) await removing.run();
  };

  const button = mainButton({
    facts,
    progress,
    statusKind: l.updateStatus?.kind ?? null,
    running: isRunning,
    paused: l.updatePaused,
    pausedHere: l.updatePaused && l.updateGameId === game.id,
    otherJob,
    failedHere: l.updateFailure?.gameId === game.id,
    busy,
    signedIn,
    name,
  });
  const strip = statusStrip({
    facts,
    status: l.updateStatus,
    installedOnly: game.installed_only === true,
    local: isLocalEntry(game),
    progress,
    paused: l.updatePaused,
    uninstalling: uninstalling.busy || removing.busy,
    lastLaunch,
    crash,
    failure: l.updateFailure?.gameId === game.id ? l.updateFailure.message : null,
    failureMode: l.updateFailure?.mode,
    stall,
    name,
    downloadName: downloadGame?.display_name ?? null,
    otherJob: otherJob !== null,
    formatBytes: (n) => formatBytes(n, system),
  });
  const showPicker = wanted && profiles.length >= 2;
  const showOptions = !ownJobRunning && (signedIn || facts.installed);
  const showCards = !custom || (vr && signedIn);

  return (
    <div className="flex h-full flex-col">
      {l.libraryLocal && l.libraryError && <LocalLibraryNotice error={l.libraryError} className="rounded-none border-x-0 border-t-0" />}
      <div className="flex min-h-0 flex-1 flex-col overflow-y-auto">
        {/* Sized from its content, so open details push the action strip down instead of covering it. */}
        <section className="relative flex min-h-[320px] flex-auto shrink-0 flex-col">
          <GameHero
            className="absolute inset-0 size-auto"
            name={name}
            subtitle={vr ? "The Virtual Events Platform - Closed Beta Access" : undefined}
            raised={detailsOpen && downloadHere}
          />
          {downloadHere && detailsOpen && (
            <div className="relative mt-auto flex flex-col items-center px-page pt-[128px]">
              {/* One width for every state of the job, whatever its figures. */}
              <div className="w-full max-w-[1040px]">
                <UpdateProgressPanel />
              </div>
              <button
                type="button"
                aria-label="Hide download details"
                data-tooltip="Hide download details"
                onClick={() => setDetailsOpen(false)}
                className="rounded-t-md bg-panel px-4 py-0.5 text-text-secondary hover:text-white"
              >
                <ChevronDown className="size-4" aria-hidden="true" />
              </button>
            </div>
          )}
          {downloadHere && !detailsOpen && (
            <button
              type="button"
              aria-label="Show download details"
              data-tooltip="Show download details"
              onClick={() => setDetailsOpen(true)}
              className="absolute bottom-0 left-1/2 -translate-x-1/2 rounded-t-md bg-panel px-4 py-0.5 text-text-secondary hover:text-white"
            >
              <ChevronUp className="size-4" aria-hidden="true" />
            </button>
          )}
        </section>
        <ActionStrip sticky>
          <Button
            size="action"
            variant={button.variant}
            className="min-w-[180px]"
            data-testid="main-button"
            disabled={!button.enabled}
            data-tooltip={button.title}
            onClick={() => run(button.action)}
          >
            {button.playIcon && <Play aria-hidden="true" />}
            {button.label}
            {button.percent !== null && <span className="font-mono">{button.percent}%</span>}
          </Button>
          {showPicker && <LaunchModePicker profiles={profiles} profileId={profileId} onPick={selectProfile} disabled={busy} />}
          {!custom && (
            <dl className="flex gap-6 text-[13px]">
              <div className="flex flex-col gap-0.5">
                <dt className="type-field-label">Channel</dt>
                <dd className="font-bold">{channel.branch}</dd>
              </div>
              {facts.shownVersion && (
                <div className="flex flex-col gap-0.5">
                  <dt className="type-field-label">Version</dt>
                  <dd className="font-mono">{facts.shownVersion}</dd>
                </div>
              )}
            </dl>
          )}
          <div className="flex-1" />
          {showOptions && (
            <Button
              variant="secondary"
              size="icon"
              aria-label="Game options"
              data-tooltip="Game options"
              aria-haspopup="dialog"
              disabled={busy}
              onClick={() => setOptionsOpen(true)}
            >
              <Gear aria-hidden="true" />
            </Button>
          )}
        </ActionStrip>
        {showCards && (
          <div className="grid gap-4 px-page py-4 [grid-template-columns:repeat(auto-fill,minmax(320px,1fr))]">
            {!custom && (
              <PatchNotesCard
                gameName={name}
                version={facts.shownVersion}
                patchNotesUrl={vr ? (l.config?.ui?.patch_notes_url ?? null) : null}
              />
            )}
            {vr && signedIn && <FriendsInGamePanel gameName={name} />}
          </div>
        )}
        {vr && (
          <div className="px-page pb-6">
            <SdkCardGrid />
          </div>
        )}
      </div>
      <GameStatusStrip strip={strip} />
      {optionsOpen && (
        <GameOptionsDialog
          appId={game.id}
          productName={name}
          branches={channel.branches}
          branch={channel.branch}
          onSelectBranch={(b) => void selectBranch(b)}
          channelDisabled={launching.busy}
          installed={facts.installed}
          hasFiles={facts.installed || facts.unfinishedInstall}
          canVerify={(facts.installed || facts.unfinishedInstall) && !custom && game.installed_only !== true && !otherJob}
          onVerify={() => void l.installUpdates(true)}
          onUninstall={() => void uninstall()}
          profiles={profiles}
          profileId={profileId}
          onSelectProfile={selectProfile}
          onClose={() => setOptionsOpen(false)}
          custom={custom}
          onEditCustom={() => void editCustom()}
          onRemoveCustom={() => void removeCustom()}
        />
      )}
      {editing && (
        <CustomGameDialog
          game={editing}
          onSave={async (input) => {
            await gameApi.updateCustomGame(editing.id, input);
            await l.refreshLibrary();
          }}
          onClose={() => setEditing(null)}
        />
      )}
    </div>
  );
}
