// One typed wrapper per launcher command: positional arguments, exactly the
// keys of the command, the command's promise unchanged.
import { invoke, listen, payloadSubscription } from "./bridge";
import type { UpdateProgress } from "../state/updateProgress";
import type {
  AppConfig,
  ClientBranch,
  CustomGame,
  CustomGameInput,
  EntitlementRedemption,
  GameExited,
  InstallOutcome,
  InstalledAppView,
  Json,
  LaunchOptions,
  LaunchOptionsView,
  LaunchOutcome,
  LaunchRequest,
  LibraryGame,
  LoginFinished,
  LoginStarted,
  PeerAccessOverview,
  PeerAccessRequest,
  Profile,
  ProfileChoice,
  SessionChanged,
  SessionSummary,
  SettingsView,
  UpdateCheck,
} from "./types";

// The launch-profile id of the user's own profile.
export const customProfileId = "custom";

export const launcherApi = {
  getConfig: () => invoke<AppConfig>("get_config"),
  currentSession: () => invoke<SessionSummary>("current_session"),
  revealCredential: () => invoke<Json>("reveal_credential"),
  fetchProfile: () => invoke<Profile>("fetch_profile"),
  beginLogin: () => invoke<LoginStarted>("begin_login"),
  cancelLogin: () => invoke<Json>("cancel_login"),
  logout: () => invoke<Json>("logout"),
  getLibrary: () => invoke<LibraryGame[]>("get_library"),
  redeemCode: (code: string) => invoke<EntitlementRedemption>("redeem_entitlement_code", { code }),
  launch: (gameId: string, req: LaunchRequest) => invoke<LaunchOutcome>("launch_game", { gameId, req }),
  joinInstance: (instanceId: string, label?: string | null) => invoke<string>("join_instance", { instanceId, label: label ?? null }),
  answerCall: (callId: string) => invoke<string>("answer_call", { callId }),
  callTakeLink: () => invoke<string | null>("call_take_link"),
  reconnectChat: () => invoke<null>("chat_reconnect"),
  dryRun: (gameId: string, req: LaunchRequest) => invoke<LaunchOutcome>("dry_run_launch", { gameId, req }),
  checkForUpdates: (gameId: string, fresh?: boolean) => invoke<UpdateCheck>("check_for_updates", { gameId, fresh: fresh ?? false }),
  installUpdates: (gameId: string, displayName: string) => invoke<InstallOutcome>("install_updates", { gameId, displayName }),
  runningGames: (gameIds: string[]) => invoke<string[]>("running_games", { gameIds }),
  cancelInstall: (discard: boolean) => invoke<null>("cancel_install", { discard }),
  discardPartialInstall: (gameId: string) => invoke<Json>("discard_partial_install", { gameId }),
  checkTool: (tool: string) => invoke<Json>("check_tool", { tool }),
  getSettings: () => invoke<SettingsView>("get_settings"),
  setDefaultInstallDir: (path: string) => invoke<Json>("set_default_install_dir", { path }),
  proposedInstallDir: (appId: string) => invoke<Json>("proposed_install_dir", { appId }),
  listApps: () => invoke<InstalledAppView[]>("list_apps"),
  relocateInstalledApp: (appId: string, parentDir: string) => invoke<Json>("relocate_installed_app", { appId, parentDir }),
  uninstallApp: (appId: string) => invoke<Json>("uninstall_app", { appId }),
  setNotifications: (updateAvailable: boolean, downloadComplete: boolean) =>
    invoke<Json>("set_notification_settings", { updateAvailable, downloadComplete }),
  setUgcCacheDir: (path: string) => invoke<Json>("set_ugc_cache_dir", { path }),
  clearUgcCache: () => invoke<Json>("clear_ugc_cache"),
  setBandwidthCap: (bytesPerSec: number | null) => invoke<Json>("set_bandwidth_cap", { bytesPerSec }),
  setPauseDuringGameplay: (enabled: boolean) => invoke<Json>("set_pause_during_gameplay", { enabled }),
  setSteamvrLibrary: (enabled: boolean) => invoke<Json>("set_steamvr_library", { enabled }),
  setDesktopShortcuts: (enabled: boolean) => invoke<Json>("set_desktop_shortcuts", { enabled }),
  setStartMenuShortcuts: (enabled: boolean) => invoke<Json>("set_start_menu_shortcuts", { enabled }),
  steamShortcutStatus: () => invoke<Json>("steam_shortcut_status"),
  restartSteam: () => invoke<Json>("restart_steam"),
  setLogLevel: (level: string) => invoke<Json>("set_log_level", { level }),
  setDevMode: (enabled: boolean) => invoke<Json>("set_dev_mode", { enabled }),
  getSessionChannel: () => invoke<Json>("get_session_channel"),
  setSessionChannel: (enabled: boolean) => invoke<Json>("set_session_channel", { enabled }),
  listPeerAccess: () => invoke<PeerAccessOverview>("list_peer_access"),
  respondPeerAccess: (requestId: number, decision: string) => invoke<PeerAccessOverview>("respond_peer_access", { requestId, decision }),
  removeAllowedProject: (projectPath: string) => invoke<Json>("remove_allowed_project", { projectPath }),
  revokePeerAccess: (pid: number, startedAt: string) => invoke<Json>("revoke_peer_access", { pid, startedAt }),
  setDevEndpoint: (baseUrl: string | null) => invoke<Json>("set_dev_endpoint", { baseUrl }),
  restartApp: () => invoke<never>("restart_app"),
  listBranches: (gameId: string) => invoke<ClientBranch[]>("list_branches", { gameId }),
  getSelectedBranch: (appId: string) => invoke<string | null>("get_selected_branch", { appId }),
  setSelectedBranch: (appId: string, branch: string) => invoke<Json>("set_selected_branch", { appId, branch }),
  launchProfiles: (gameId: string) => invoke<ProfileChoice[]>("launch_profiles", { gameId }),
  getSelectedProfile: (appId: string) => invoke<string | null>("get_selected_profile", { appId }),
  setSelectedProfile: (appId: string, profileId: string) => invoke<Json>("set_selected_profile", { appId, profileId }),
  getLaunchOptions: (gameId: string, profileId: string) => invoke<LaunchOptionsView>("get_launch_options", { gameId, profileId }),
  setLaunchOptions: (gameId: string, profileId: string, options: LaunchOptions) =>
    invoke<LaunchOptionsView>("set_launch_options", { gameId, profileId, options }),
  listCustomGames: () => invoke<CustomGame[]>("list_custom_games"),
  addCustomGame: (game: CustomGameInput) => invoke<Json>("add_custom_game", { game }),
  updateCustomGame: (id: string, game: CustomGameInput) => invoke<Json>("update_custom_game", { id, game }),
  removeCustomGame: (id: string) => invoke<Json>("remove_custom_game", { id }),
};

export type LauncherApi = typeof launcherApi;

// Typed subscriptions.
type Unsubscribe = () => Promise<void>;

export const onLoginFinished = payloadSubscription<LoginFinished>("login-finished");
export const onUpdateProgress = payloadSubscription<UpdateProgress>("update-progress");
export const onPeerAccessRequest = payloadSubscription<PeerAccessRequest>("peer-access-request");
export const onPeerAccessWithdrawn = payloadSubscription<{ requestId: number }>("peer-access-withdrawn");
export const onSessionChanged = payloadSubscription<SessionChanged>("session-changed");
export const onGameExited = payloadSubscription<GameExited>("game-exited");
export const onRelocateProgress = payloadSubscription<Json>("relocate-progress");
export const onPeersChanged = (callback: () => void): Promise<Unsubscribe> => listen("peers-changed", () => callback());
