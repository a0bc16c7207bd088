// The page-wide launcher state: one record, changed only by its reducer.
import type { AppConfig, LibraryGame, PeerAccessRequest, Profile, SelfUpdateStatus, SessionSummary, UpdateCheck } from "../api/types";
import {
  buildUpdateResult,
  initialProgress,
  reduceUpdateProgress,
  type ProgressSummary,
  type UpdateMode,
  type UpdateResult,
} from "./progress";
import type { UpdateProgress } from "./updateProgress";

export type View = "game" | "create" | "chat" | "invites" | "downloads" | "settings" | "profile";

export interface LoginLink {
  url: string;
  opened: boolean;
}

export interface SelfUpdateDownload {
  downloaded: number;
  total?: number;
}

export interface LauncherState {
  config: AppConfig | null;
  session: SessionSummary;
  profile: Profile | null;
  library: LibraryGame[];
  // Why the last library read failed; cleared by the next list that arrives.
  libraryError: string | null;
  // A list has arrived for this sign-in: until then an empty library is
  // not known to be empty.
  libraryLoaded: boolean;
  // The list holds only what this computer has: the service's library
  // could not be read (`libraryError` says why).
  libraryLocal: boolean;
  selectedGameId: string | null;
  loginPending: boolean;
  loginError: string | null;
  loginLink: LoginLink | null;
  signInSkipped: boolean;
  updateStatus: UpdateCheck | null;
  updateProgress: ProgressSummary;
  updateResult: UpdateResult | null;
  // The last job that failed, shown on its game's page and in Downloads
  // until the next job starts or the user signs out.
  updateFailure: UpdateFailure | null;
  updatePaused: boolean;
  updatePausing: boolean;
  updateGameId: string | null;
  selfUpdate: SelfUpdateStatus | null;
  selfUpdateInstalling: boolean;
  selfUpdateProgress: SelfUpdateDownload | null;
  selfUpdateChecking: boolean;
  selfUpdateCheckedAt: number | null;
  selfUpdateError: string | null;
  view: View;
  bootstrapped: boolean;
  // Why the start-up stopped: `get_config` or `current_session` failed.
  bootError: string | null;
  sessionEnded: string | null;
  peerRequests: PeerAccessRequest[];
}

export interface UpdateFailure {
  gameId: string;
  message: string;
  // The job that failed: install, update, ...
  mode?: UpdateMode;
}

export const signedOut: SessionSummary = Object.freeze({ authenticated: false, user_handle: null });

export const initialLauncherState: LauncherState = Object.freeze({
  config: null,
  session: signedOut,
  profile: null,
  library: [],
  libraryError: null,
  libraryLoaded: false,
  libraryLocal: false,
  selectedGameId: null,
  loginPending: false,
  loginError: null,
  loginLink: null,
  signInSkipped: false,
  updateStatus: null,
  updateProgress: initialProgress,
  updateResult: null,
  updateFailure: null,
  updatePaused: false,
  updatePausing: false,
  updateGameId: null,
  selfUpdate: null,
  selfUpdateInstalling: false,
  selfUpdateProgress: null,
  selfUpdateChecking: false,
  selfUpdateCheckedAt: null,
  selfUpdateError: null,
  view: "game",
  bootstrapped: false,
  bootError: null,
  sessionEnded: null,
  peerRequests: [],
}) as LauncherState;

export const selfUpdateBlockedText = "Pause or finish the current download, then update.";

export type LauncherAction =
  | { type: "set_config"; config: AppConfig | null }
  | { type: "set_session"; session: SessionSummary }
  | { type: "set_session_ended"; reason: string | null }
  | { type: "add_peer_request"; request: PeerAccessRequest }
  | { type: "remove_peer_request"; requestId: number }
  | { type: "set_peer_requests"; requests: PeerAccessRequest[] }
  | { type: "set_profile"; profile: Profile | null }
  | { type: "set_library"; library: LibraryGame[] }
  | { type: "set_library_error"; error: string | null }
  | { type: "set_local_library"; library: LibraryGame[]; error: string }
  | { type: "reset_library" }
  | { type: "set_selected_game"; gameId: string | null }
  | { type: "set_login_pending"; pending: boolean; error?: string | null }
  | { type: "set_login_link"; link: LoginLink | null }
  | { type: "set_sign_in_skipped"; skipped: boolean }
  | { type: "set_update_status"; status: UpdateCheck | null }
  | { type: "set_update_progress"; progress: ProgressSummary }
  | { type: "patch_update_progress"; patch: Partial<ProgressSummary> }
  | { type: "update_event"; event: UpdateProgress }
  | { type: "finish_update"; gameId: string; version: string; now?: number }
  | { type: "set_update_result"; result: UpdateResult | null }
  | { type: "set_update_failure"; failure: UpdateFailure | null }
  | { type: "set_update_paused"; value: boolean }
  | { type: "set_update_game"; gameId: string | null }
  | { type: "set_update_pausing"; value: boolean }
  | { type: "set_self_update"; status: SelfUpdateStatus | null }
  | { type: "set_self_update_installing"; installing: boolean }
  | { type: "set_self_update_progress"; progress: SelfUpdateDownload | null }
  | { type: "set_self_update_checking"; checking: boolean; checkedAt?: number }
  | { type: "set_self_update_error"; error: string | null }
  | { type: "set_view"; view: View }
  | { type: "set_bootstrapped"; value: boolean }
  | { type: "set_boot_error"; error: string | null };

export function reduceLauncherState(s: LauncherState, a: LauncherAction): LauncherState {
  switch (a.type) {
    case "set_config":
      return { ...s, config: a.config };
    case "set_session":
      return { ...s, session: a.session };
    case "set_session_ended":
      return { ...s, sessionEnded: a.reason };
    case "add_peer_request":
      if (s.peerRequests.some((r) => r.requestId === a.request.requestId)) return s;
      return { ...s, peerRequests: [...s.peerRequests, a.request] };
    case "remove_peer_request":
      return { ...s, peerRequests: s.peerRequests.filter((r) => r.requestId !== a.requestId) };
    case "set_peer_requests":
      return { ...s, peerRequests: a.requests };
    case "set_profile":
      return { ...s, profile: a.profile };
    case "set_library":
      return { ...s, library: a.library, libraryError: null, libraryLoaded: true, libraryLocal: false };
    case "set_local_library":
      // The service's list, once read, stays: it holds all this one does.
      if (s.libraryLoaded) return { ...s, libraryError: a.error };
      return { ...s, library: a.library, libraryError: a.error, libraryLocal: true };
    case "reset_library":
      return { ...s, library: [], libraryError: null, libraryLoaded: false, libraryLocal: false };
    case "set_library_error":
      return { ...s, libraryError: a.error };
    case "set_selected_game":
      // Another game's status would stand for this one's until its check answers, and for good if it fails.
      return a.gameId === s.selectedGameId ? s : { ...s, selectedGameId: a.gameId, updateStatus: null };
    case "set_login_pending":
      return {
        ...s,
        loginPending: a.pending,
        loginError: a.error !== undefined ? a.error : s.loginError,
        loginLink: a.pending ? s.loginLink : null,
      };
    case "set_login_link":
      return { ...s, loginLink: a.link };
    case "set_sign_in_skipped":
      return { ...s, signInSkipped: a.skipped };
    case "set_update_status":
      return { ...s, updateStatus: a.status };
    case "set_update_progress":
      return { ...s, updateProgress: a.progress };
    case "patch_update_progress":
      return { ...s, updateProgress: { ...s.updateProgress, ...a.patch } };
    case "update_event": {
      const next = reduceUpdateProgress(s.updateProgress, a.event);
      return next === s.updateProgress ? s : { ...s, updateProgress: next };
    }
    case "finish_update":
      return { ...s, updateResult: buildUpdateResult(s.updateProgress, a.gameId, a.version, a.now) };
    case "set_update_result":
      return { ...s, updateResult: a.result };
    case "set_update_failure":
      return { ...s, updateFailure: a.failure };
    case "set_update_paused":
      return { ...s, updatePaused: a.value };
    case "set_update_game":
      return { ...s, updateGameId: a.gameId };
    case "set_update_pausing":
      return { ...s, updatePausing: a.value };
    case "set_self_update":
      return { ...s, selfUpdate: a.status };
    case "set_self_update_installing":
      return { ...s, selfUpdateInstalling: a.installing };
    case "set_self_update_progress":
      return { ...s, selfUpdateProgress: a.progress };
    case "set_self_update_checking":
      return {
        ...s,
        selfUpdateChecking: a.checking,
        selfUpdateCheckedAt: a.checkedAt !== undefined ? a.checkedAt : s.selfUpdateCheckedAt,
      };
    case "set_self_update_error":
      return a.error === s.selfUpdateError ? s : { ...s, selfUpdateError: a.error };
    case "set_view":
      return { ...s, view: a.view };
    case "set_bootstrapped":
      return { ...s, bootstrapped: a.value };
    case "set_boot_error":
      return { ...s, bootError: a.error };
  }
}

// The library entry of the selected game, or null.
export const selectedGameOf = (s: LauncherState): LibraryGame | null =>
  s.selectedGameId === null ? null : (s.library.find((g) => g.id === s.selectedGameId) ?? null);

// Signed out: what the account showed goes.
export const signedOutActions = (reason: string | null): LauncherAction[] => [
  { type: "set_profile", profile: null },
  { type: "reset_library" },
  { type: "set_selected_game", gameId: null },
  { type: "set_update_status", status: null },
  { type: "set_update_failure", failure: null },
  { type: "set_session_ended", reason },
];
