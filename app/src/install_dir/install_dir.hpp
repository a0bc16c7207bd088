#pragma once
// Where a game is installed: its registry entry's folder, else where a new
// install of it would go under the default install folder, which is never a
// folder that is or holds another registered game's. A game id that cannot
// name a folder of its own (empty, blank, "." or "..") and a folder that
// would be the library itself or hold it are refused here, so nothing that
// installs, discards, moves or removes a game can reach the library.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "core/installed_store.hpp"
#include "core/settings_store.hpp"

namespace orvane::install_dir {

inline constexpr std::string_view empty_game_id_text = "Game id cannot be empty";

// Why `dir` cannot be the folder of game `game_id` with `library` as the
// default install folder; nothing when it can.
std::optional<std::string> install_dir_refusal(std::string_view game_id, const std::filesystem::path& dir,
                                               const std::filesystem::path& library);

// The folder a game the registry does not know gets under `library`: the
// folder its id names, unless that folder is, or holds, the folder of a game
// in `taken` (another game's id may name the same folder: "a.b" and "a_b").
// Then the first of "<name>-2", "<name>-3", ... that holds none of them.
std::filesystem::path unregistered_install_dir(const std::filesystem::path& library, std::string_view app_id,
                                               const std::vector<std::filesystem::path>& taken);

// The install folders of every registered game but `app_id`.
std::vector<std::filesystem::path> other_games_folders(const boundary::LauncherState& installed,
                                                       std::string_view app_id);

// Takes the installed-apps lock, then the settings lock, never both at once.
// The folder need not exist.
boost::asio::awaitable<std::expected<std::filesystem::path, std::string>> install_dir_for(
    core::InstalledStore installed, core::SettingsStore settings, std::string app_id);

}  // namespace orvane::install_dir
