// One typed wrapper per launcher command: positional arguments, exactly the
// keys of the command, the command's promise unchanged, answering the
// contract's type of the command.
import { invokeCommand, listen, payloadSubscription } from "./bridge";
import type { Tool } from "./generated/contract";
import type { CustomGameInput, LaunchOptions, LaunchRequest } from "./types";

// The launch-profile id of the user's own profile.
export const customProfileId = "custom";

export const launcherApi = {
  getConfig: () => invokeCommand("get_config"),
  currentSession: () => invokeCommand("current_session"),
  revealCredential: () => invokeCommand("reveal_credential"),
  fetchProfile: () => invokeCommand("fetch_profile"),
  beginLogin: () => invokeCommand("begin_login"),
  cancelLogin: () => invokeCommand("cancel_login"),
  logout: () => invokeCommand("logout"),
  getLibrary: () => invokeCommand("get_library"),
  redeemCode: (code: string) => invokeCommand("redeem_entitlement_code", { code }),
  launch: (gameId: string, req: LaunchRequest) => invokeCommand("launch_game", { gameId, req }),
  joinInstance: (instanceId: string, label?: string | null) => invokeCommand("join_instance", { instanceId, label: label ?? null }),
  answerCall: (callId: string) => invokeCommand("answer_call", { callId }),
  callTakeLink: () => invokeCommand("call_take_link"),
  reconnectChat: () => invokeCommand("chat_reconnect"),
  dryRun: (gameId: string, req: LaunchRequest) => invokeCommand("dry_run_launch", { gameId, req }),
  checkForUpdates: (gameId: string, fresh?: boolean) => invokeCommand("check_for_updates", { gameId, fresh: fresh ?? false }),
  installUpdates: (gameId: string, displayName: string) => invokeCommand("install_updates", { gameId, displayName }),
  runningGames: (gameIds: string[]) => invokeCommand("running_games", { gameIds }),
  cancelInstall: (discard: boolean) => invokeCommand("cancel_install", { discard }),
  discardPartialInstall: (gameId: string) => invokeCommand("discard_partial_install", { gameId }),
  checkTool: (tool: Tool) => invokeCommand("check_tool", { tool }),
  getSettings: () => invokeCommand("get_settings"),
  setDefaultInstallDir: (path: string) => invokeCommand("set_default_install_dir", { path }),
  proposedInstallDir: (appId: string) => invokeCommand("proposed_install_dir", { appId }),
  listApps: () => invokeCommand("list_apps"),
  relocateInstalledApp: (appId: string, parentDir: string) => invokeCommand("relocate_installed_app", { appId, parentDir }),
  uninstallApp: (appId: string) => invokeCommand("uninstall_app", { appId }),
  setNotifications: (updateAvailable: boolean, downloadComplete: boolean) =>
    invokeCommand("set_notification_settings", { updateAvailable, downloadComplete }),
  setUgcCacheDir: (path: string) => invokeCommand("set_ugc_cache_dir", { path }),
  clearUgcCache: () => invokeCommand("clear_ugc_cache"),
  setBandwidthCap: (bytesPerSec: number | null) => invokeCommand("set_bandwidth_cap", { bytesPerSec }),
  setPauseDuringGameplay: (enabled: boolean) => invokeCommand("set_pause_during_gameplay", { enabled }),
  setSteamvrLibrary: (enabled: boolean) => invokeCommand("set_steamvr_library", { enabled }),
  setDesktopShortcuts: (enabled: boolean) => invokeCommand("set_desktop_shortcuts", { enabled }),
  setStartMenuShortcuts: (enabled: boolean) => invokeCommand("set_start_menu_shortcuts", { enabled }),
  steamShortcutStatus: () => invokeCommand("steam_shortcut_status"),
  restartSteam: () => invokeCommand("restart_steam"),
  setLogLevel: (level: string) => invokeCommand("set_log_level", { level }),
  setDevMode: (enabled: boolean) => invokeCommand("set_dev_mode", { enabled }),
  getSessionChannel: () => invokeCommand("get_session_channel"),
  setSessionChannel: (enabled: boolean) => invokeCommand("set_session_channel", { enabled }),
  listPeerAccess: () => invokeCommand("list_peer_access"),
  respondPeerAccess: (requestId: number, decision: string) => invokeCommand("respond_peer_access", { requestId, decision }),
  removeAllowedProject: (projectPath: string) => invokeCommand("remove_allowed_project", { projectPath }),
  revokePeerAccess: (pid: number, startedAt: string) => invokeCommand("revoke_peer_access", { pid, startedAt }),
  setDevEndpoint: (baseUrl: string | null) => invokeCommand("set_dev_endpoint", { baseUrl }),
  restartApp: () => invokeCommand("restart_app"),
  listBranches: (gameId: string) => invokeCommand("list_branches", { gameId }),
  getSelectedBranch: (appId: string) => invokeCommand("get_selected_branch", { appId }),
  setSelectedBranch: (appId: string, branch: string) => invokeCommand("set_selected_branch", { appId, branch }),
  launchProfiles: (gameId: string) => invokeCommand("launch_profiles", { gameId }),
  getSelectedProfile: (appId: string) => invokeCommand("get_selected_profile", { appId }),
  setSelectedProfile: (appId: string, profileId: string) => invokeCommand("set_selected_profile", { appId, profileId }),
  getLaunchOptions: (gameId: string, profileId: string) => invokeCommand("get_launch_options", { gameId, profileId }),
  setLaunchOptions: (gameId: string, profileId: string, options: LaunchOptions) =>
    invokeCommand("set_launch_options", { gameId, profileId, options }),
  listCustomGames: () => invokeCommand("list_custom_games"),
  addCustomGame: (game: CustomGameInput) => invokeCommand("add_custom_game", { game }),
  updateCustomGame: (id: string, game: CustomGameInput) => invokeCommand("update_custom_game", { id, game }),
  removeCustomGame: (id: string) => invokeCommand("remove_custom_game", { id }),
};

export type LauncherApi = typeof launcherApi;

// Typed subscriptions.
type Unsubscribe = () => Promise<void>;

export const onLoginFinished = payloadSubscription("login-finished");
export const onUpdateProgress = payloadSubscription("update-progress");
export const onPeerAccessRequest = payloadSubscription("peer-access-request");
export const onPeerAccessWithdrawn = payloadSubscription("peer-access-withdrawn");
export const onSessionChanged = payloadSubscription("session-changed");
export const onGameExited = payloadSubscription("game-exited");
export const onRelocateProgress = payloadSubscription("relocate-progress");
export const onPeersChanged = (callback: () => void): Promise<Unsubscribe> => listen("peers-changed", () => callback());
