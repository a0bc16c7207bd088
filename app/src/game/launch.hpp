#pragma once
// Starting a game: a custom game at once; a store game after sign-in, with
// the launch resolved from its install folder's profiles, the user's launch
// options and the request, and checked against the install folder. A fixable
// failure answers `spawned` false with a note; only "Not signed in", a failed
// session channel and a failed start are errors.
//
//   auto outcome = co_await game::launch(app.poster(), context, game_id, request);

#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "boundary/launch_records.hpp"
#include "core/installed_store.hpp"
#include "core/settings_store.hpp"
#include "game/failure.hpp"
#include "game/launch_context.hpp"
#include "kdist-core/manifest/version.hpp"
#include "orvane-launcher-core/launch_resolution.hpp"
#include "platform/process.hpp"
#include "shell/poster.hpp"

namespace runtime {
class Runtime;
}
namespace orvane_ipc::channel {
class ChildChannel;
}

namespace orvane::game {

using orvane_launcher_core::game::LaunchCheck;
using orvane_launcher_core::game::LaunchStatus;

inline constexpr std::string_view not_signed_in = "Not signed in";
inline constexpr std::string_view not_fully_installed =
    "The game isn't fully installed - its last install or update didn't finish. Open its page in the launcher and "
    "choose Repair.";
// What the anti-cheat launcher starts when its settings do not say.
inline constexpr std::string_view fallback_game_executable = "Tolmek.exe";

// What resolving a launch reads: the user's settings and the installed games.
struct LaunchStores {
  orvane::core::SettingsStore settings;
  orvane::core::InstalledStore installed;
};

// The profiles recorded in the game's install folder, and the platform used
// (none for a game id that names no folder of its own).
boost::asio::awaitable<std::pair<kdist_core::GameConfig, kdist_core::Platform>> cached_launch_config(
    LaunchStores stores, std::string game_id);

// The request resolved against the install folder and the user's settings.
// A folder whose last update did not record its outcome may hold files of two
// versions: its check is ProfileExecutableMissing ("Game files are incomplete
// ...") whatever the paths say.
struct CheckedLaunch {
  LaunchCheck check;
  std::filesystem::path install_dir;
  bool update_unfinished = false;
};
// Fails only for a game id that names no folder of its own (`no_game_folder`).
boost::asio::awaitable<std::expected<CheckedLaunch, GameError>> check_launch_paths(LaunchStores stores,
                                                                                   std::string game_id,
                                                                                   boundary::LaunchRequest request);

// The setting, read under the settings lock.
boost::asio::awaitable<bool> read_pause_during_gameplay(orvane::core::SettingsStore settings);

// Starts a checked store game: SteamVR's scene is cleared first and the
// started client identified to it when the maker's VR profile starts while
// SteamVR runs.
boost::asio::awaitable<std::expected<platform::Child, platform::SpawnError>> start_checked_game(
    runtime::Runtime& runtime, std::string game_id, std::filesystem::path install_dir, LaunchCheck check,
    std::vector<std::string> args, const orvane_ipc::channel::ChildChannel* channel);

boost::asio::awaitable<std::expected<boundary::LaunchOutcome, GameError>> launch(shell::Poster to_shell,
                                                                                 LaunchParts context,
                                                                                 std::string game_id,
                                                                                 boundary::LaunchRequest request);

// A custom game starts at once, unless its executable is missing (then the
// outcome's note says so).
boost::asio::awaitable<std::expected<boundary::LaunchOutcome, GameError>> launch_custom_game(
    shell::Poster to_shell, LaunchParts context, orvane_launcher_core::settings::CustomGame game,
    std::vector<std::string> extra_args);
// What launch_custom_game would start, checked and never started.
boundary::LaunchOutcome dry_run_custom_game(const orvane_launcher_core::settings::CustomGame& game,
                                            std::vector<std::string> extra_args);

// The file name the anti-cheat launcher's settings name as the game
// (EasyAntiCheat/Settings.json, key "executable"), else "Tolmek.exe".
std::string eac_game_executable(const std::filesystem::path& install_dir);

// The file name is "eaclauncher.exe", ASCII case ignored.
bool is_eac_launcher(std::string_view path);

// The last component of a path split on `\` and `/` (a depot's names are
// Windows names); the whole text when it has none.
std::string file_name_text(std::string_view path);

}  // namespace orvane::game
