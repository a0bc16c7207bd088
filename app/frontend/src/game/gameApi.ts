// The game pages' commands: launching, the game's channel, its launch modes
// and options, the user's own games and the download speed. Each wrapper
// takes positional arguments and sends exactly the command's keys; the
// command's promise comes back unchanged.
import { invokeCommand } from "../api/bridge";
import type { CustomGameInput, LaunchOptions, LaunchRequest } from "../api/types";

// The launch-profile id of the user's own profile.
export const customProfileId = "custom";

export const gameApi = {
  launch: (gameId: string, req: LaunchRequest) => invokeCommand("launch_game", { gameId, req }),
  dryRun: (gameId: string, req: LaunchRequest) => invokeCommand("dry_run_launch", { gameId, req }),
  setBandwidthCap: (bytesPerSec: number | null) => invokeCommand("set_bandwidth_cap", { bytesPerSec }),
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
