// The settings' commands: each setting's change, the developer's switches,
// the programs allowed to reach the launcher, and restarts. Each wrapper
// takes positional arguments and sends exactly the command's keys; the
// command's promise comes back unchanged.
import { invokeCommand, listen, payloadSubscription } from "../api/bridge";

export const settingsApi = {
  revealCredential: () => invokeCommand("reveal_credential"),
  setDefaultInstallDir: (path: string) => invokeCommand("set_default_install_dir", { path }),
  relocateInstalledApp: (appId: string, parentDir: string) => invokeCommand("relocate_installed_app", { appId, parentDir }),
  setNotifications: (updateAvailable: boolean, downloadComplete: boolean) =>
    invokeCommand("set_notification_settings", { updateAvailable, downloadComplete }),
  setUgcCacheDir: (path: string) => invokeCommand("set_ugc_cache_dir", { path }),
  clearUgcCache: () => invokeCommand("clear_ugc_cache"),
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
  removeAllowedProject: (projectPath: string) => invokeCommand("remove_allowed_project", { projectPath }),
  revokePeerAccess: (pid: number, startedAt: string) => invokeCommand("revoke_peer_access", { pid, startedAt }),
  setDevEndpoint: (baseUrl: string | null) => invokeCommand("set_dev_endpoint", { baseUrl }),
  restartApp: () => invokeCommand("restart_app"),
};

export const onRelocateProgress = payloadSubscription("relocate-progress");
export const onPeersChanged = (callback: () => void): Promise<() => Promise<void>> => listen("peers-changed", () => callback());
