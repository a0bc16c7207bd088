// The launcher's command wrappers, each beside the feature it serves.
import { afterEach, describe, expect, it } from "vitest";
import { callsApi } from "./chat";
import { kpmApi } from "./create";
import { gameApi } from "./game";
import { settingsApi } from "./settings";
import { accountApi } from "./state/accountApi";
import { libraryApi } from "./state/libraryApi";
import { installFakeBridge, removeFakeBridge } from "./test/fakeBridge";

afterEach(() => removeFakeBridge());

const wrappers = { ...accountApi, ...libraryApi, ...gameApi, ...settingsApi, ...callsApi, checkTool: kpmApi.checkTool };

type Case = [keyof typeof wrappers, unknown[], string, Record<string, unknown>];
const req = { mode: "desktop" };
const game = { name: "G", path: "/g" };

// Each wrapper: its positional arguments under the command's keys, the
// optional ones filled in, and the answer unchanged.
const cases: Case[] = [
  ["getConfig", [], "get_config", {}],
  ["currentSession", [], "current_session", {}],
  ["revealCredential", [], "reveal_credential", {}],
  ["fetchProfile", [], "fetch_profile", {}],
  ["beginLogin", [], "begin_login", {}],
  ["cancelLogin", [], "cancel_login", {}],
  ["logout", [], "logout", {}],
  ["getLibrary", [], "get_library", {}],
  ["redeemCode", ["AB-CD"], "redeem_entitlement_code", { code: "AB-CD" }],
  ["launch", ["g1", req], "launch_game", { gameId: "g1", req }],
  ["joinInstance", ["i1"], "join_instance", { instanceId: "i1", label: null }],
  ["joinInstance", ["i1", "Ada"], "join_instance", { instanceId: "i1", label: "Ada" }],
  ["answerCall", ["c1"], "answer_call", { callId: "c1" }],
  ["callTakeLink", [], "call_take_link", {}],
  ["dryRun", ["g1", req], "dry_run_launch", { gameId: "g1", req }],
  ["checkForUpdates", ["g1"], "check_for_updates", { gameId: "g1", fresh: false }],
  ["checkForUpdates", ["g1", true], "check_for_updates", { gameId: "g1", fresh: true }],
  ["installUpdates", ["g1", "Tolmek"], "install_updates", { gameId: "g1", displayName: "Tolmek" }],
  ["runningGames", [["g1", "g2"]], "running_games", { gameIds: ["g1", "g2"] }],
  ["cancelInstall", [true], "cancel_install", { discard: true }],
  ["discardPartialInstall", ["g1"], "discard_partial_install", { gameId: "g1" }],
  ["checkTool", ["git"], "check_tool", { tool: "git" }],
  ["getSettings", [], "get_settings", {}],
  ["setDefaultInstallDir", ["/d"], "set_default_install_dir", { path: "/d" }],
  ["proposedInstallDir", ["a1"], "proposed_install_dir", { appId: "a1" }],
  ["listApps", [], "list_apps", {}],
  ["relocateInstalledApp", ["a1", "/p"], "relocate_installed_app", { appId: "a1", parentDir: "/p" }],
  ["uninstallApp", ["a1"], "uninstall_app", { appId: "a1" }],
  ["setNotifications", [true, false], "set_notification_settings", { updateAvailable: true, downloadComplete: false }],
  ["setUgcCacheDir", ["/c"], "set_ugc_cache_dir", { path: "/c" }],
  ["clearUgcCache", [], "clear_ugc_cache", {}],
  ["setBandwidthCap", [1000], "set_bandwidth_cap", { bytesPerSec: 1000 }],
  ["setPauseDuringGameplay", [true], "set_pause_during_gameplay", { enabled: true }],
  ["setSteamvrLibrary", [false], "set_steamvr_library", { enabled: false }],
  ["setDesktopShortcuts", [true], "set_desktop_shortcuts", { enabled: true }],
  ["setStartMenuShortcuts", [false], "set_start_menu_shortcuts", { enabled: false }],
  ["steamShortcutStatus", [], "steam_shortcut_status", {}],
  ["restartSteam", [], "restart_steam", {}],
  ["setLogLevel", ["debug"], "set_log_level", { level: "debug" }],
  ["setDevMode", [true], "set_dev_mode", { enabled: true }],
  ["getSessionChannel", [], "get_session_channel", {}],
  ["setSessionChannel", [false], "set_session_channel", { enabled: false }],
  ["listPeerAccess", [], "list_peer_access", {}],
  ["respondPeerAccess", [7, "once"], "respond_peer_access", { requestId: 7, decision: "once" }],
  ["removeAllowedProject", ["/p"], "remove_allowed_project", { projectPath: "/p" }],
  ["revokePeerAccess", [42, "1700000000"], "revoke_peer_access", { pid: 42, startedAt: "1700000000" }],
  ["setDevEndpoint", ["http://x"], "set_dev_endpoint", { baseUrl: "http://x" }],
  ["restartApp", [], "restart_app", {}],
  ["listBranches", ["g1"], "list_branches", { gameId: "g1" }],
  ["getSelectedBranch", ["a1"], "get_selected_branch", { appId: "a1" }],
  ["setSelectedBranch", ["a1", "beta"], "set_selected_branch", { appId: "a1", branch: "beta" }],
  ["launchProfiles", ["g1"], "launch_profiles", { gameId: "g1" }],
  ["getSelectedProfile", ["a1"], "get_selected_profile", { appId: "a1" }],
  ["setSelectedProfile", ["a1", "vr"], "set_selected_profile", { appId: "a1", profileId: "vr" }],
  ["getLaunchOptions", ["g1", "vr"], "get_launch_options", { gameId: "g1", profileId: "vr" }],
  ["setLaunchOptions", ["g1", "vr", { args: [] }], "set_launch_options", { gameId: "g1", profileId: "vr", options: { args: [] } }],
  ["listCustomGames", [], "list_custom_games", {}],
  ["addCustomGame", [game], "add_custom_game", { game }],
  ["updateCustomGame", ["c1", game], "update_custom_game", { id: "c1", game }],
  ["removeCustomGame", ["c1"], "remove_custom_game", { id: "c1" }],
];

describe("the launcher's command wrappers", () => {
  it.each(cases)("%s(%j) sends %s with exactly its keys", async (name, args, cmd, sent) => {
    const shell = installFakeBridge({ [cmd]: () => "answer" });
    const call = wrappers[name] as (...a: unknown[]) => Promise<unknown>;
    await expect(call(...args)).resolves.toBe("answer");
    expect(shell.calls).toEqual([{ cmd, args: sent }]);
  });

  it("passes a failure on unchanged", async () => {
    installFakeBridge({
      get_library: () => {
        throw "get_library is not available in this build";
      },
    });
    await expect(accountApi.getLibrary()).rejects.toBe("get_library is not available in this build");
  });
});
