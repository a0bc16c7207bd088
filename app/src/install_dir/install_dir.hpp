#pragma once
// Which folder a game may use. Every road that chooses, installs into, moves
// into, cleans or removes a game folder asks here, and so does the page's
// proposal: a registered game keeps its folder, a new one gets the first
// folder its id names under the default install folder that no other game
// holds. Its rule (install_dir/folder_rule.hpp) counts registered games and
// games with a job under way (install_dir/reservations.hpp); a road that
// writes takes a reservation when it chooses, before anything is written.
// A game id that cannot name a folder of its own (empty, blank, "." or "..")
// and a folder that would be the library itself or hold it are refused too.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "core/installed_store.hpp"
#include "core/settings_store.hpp"
#include "install_dir/failure.hpp"
#include "install_dir/folder_rule.hpp"
#include "install_dir/reservations.hpp"

namespace orvane::install_dir {

inline constexpr std::string_view empty_game_id_text = "Game id cannot be empty";

// Why `dir` cannot be the folder of game `game_id` with `library` as the
// default install folder; nothing when it can.
std::optional<InstallDirError> install_dir_refusal(std::string_view game_id, const std::filesystem::path& dir,
                                                   const std::filesystem::path& library);

// Every registered game but `app_id`, with its folder. An entry no road may
// write or remove (a relative folder, the library or one holding it, a
// protected folder: a damaged state.json) takes no room.
std::vector<Occupant> registered_others(const boundary::LauncherState& installed, std::string_view app_id,
                                        const std::filesystem::path& library);

// The folder a game nobody registered gets under `library`: the folder its
// id names unless another game holds it or lies in it ("a.b" and "a_b" name
// the same one), then the first free of "<name>-2", "<name>-3", ... A clash
// no other name avoids (inside another game's folder, a protected folder) is
// the error (`taken`).
std::expected<std::filesystem::path, InstallDirError> free_install_dir(const std::filesystem::path& library,
                                                                       std::string_view app_id,
                                                                       const std::vector<Occupant>& others);

// Why `library` cannot be the default install folder (it lies in a game's
// folder); nothing when it can.
std::optional<std::string> library_refusal(const std::filesystem::path& library, const std::vector<Occupant>& others);

// Where a game is, or would be installed now. Takes the settings lock, then
// the installed-apps lock, never both at once. The folder need not exist.
boost::asio::awaitable<std::expected<std::filesystem::path, InstallDirError>> install_dir_for(
    core::InstalledStore installed, core::SettingsStore settings, std::string app_id);

// `install_dir_for` of each id, in order, with one hold of each lock: the
// first id's refusal is the error.
boost::asio::awaitable<std::expected<std::vector<std::filesystem::path>, InstallDirError>> install_dirs_for(
    core::InstalledStore installed, core::SettingsStore settings, std::vector<std::string> app_ids);

struct Claim {
  std::filesystem::path folder;
  Reservation reservation;
};

// For a job that writes or removes the game's folder: the folder
// `install_dir_for` names, checked against every other game and reserved
// until the claim is dropped.
boost::asio::awaitable<std::expected<Claim, InstallDirError>> claim_install_dir(core::InstalledStore installed,
                                                                                core::SettingsStore settings,
                                                                                std::string app_id,
                                                                                std::string display_name,
                                                                                Use use = Use::write);

// For a launch of the game, from its path check until its process exists
// (then the running record keeps it until the process ends): the folder
// `install_dir_for` names, held under the game's display name ("The game"
// when it is not registered). Refused `busy` while the game is being
// installed, moved or removed.
boost::asio::awaitable<std::expected<Claim, InstallDirError>> claim_launch(core::InstalledStore installed,
                                                                           core::SettingsStore settings,
                                                                           std::string app_id);

// For a move of a registered game into `library`: its free folder there,
// reserved. `default_library` is the default install folder.
boost::asio::awaitable<std::expected<Claim, InstallDirError>> claim_move_target(core::InstalledStore installed,
                                                                                std::filesystem::path default_library,
                                                                                std::filesystem::path library,
                                                                                std::string app_id,
                                                                                std::string display_name);

// Why the registered game's current folder may not be written or removed:
// it clashes with another game's or a protected folder (`taken`).
boost::asio::awaitable<std::optional<InstallDirError>> registered_folder_refusal(core::InstalledStore installed,
                                                                                 std::filesystem::path default_library,
                                                                                 std::string app_id,
                                                                                 std::filesystem::path folder, Use use);

}  // namespace orvane::install_dir
