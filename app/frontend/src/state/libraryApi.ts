// The library's commands: installed games, their updates and installs, and
// which of them run. Each wrapper takes positional arguments and sends
// exactly the command's keys; the command's promise comes back unchanged.
import { invokeCommand, payloadSubscription } from "../api/bridge";

export const libraryApi = {
  checkForUpdates: (gameId: string, fresh?: boolean) => invokeCommand("check_for_updates", { gameId, fresh: fresh ?? false }),
  installUpdates: (gameId: string, displayName: string) => invokeCommand("install_updates", { gameId, displayName }),
  runningGames: (gameIds: string[]) => invokeCommand("running_games", { gameIds }),
  cancelInstall: (discard: boolean) => invokeCommand("cancel_install", { discard }),
  discardPartialInstall: (gameId: string) => invokeCommand("discard_partial_install", { gameId }),
  getSettings: () => invokeCommand("get_settings"),
  proposedInstallDir: (appId: string) => invokeCommand("proposed_install_dir", { appId }),
  listApps: () => invokeCommand("list_apps"),
  listCustomGames: () => invokeCommand("list_custom_games"),
  uninstallApp: (appId: string) => invokeCommand("uninstall_app", { appId }),
};

export const onUpdateProgress = payloadSubscription("update-progress");
export const onGameExited = payloadSubscription("game-exited");
