#pragma once
// The command layer around installing and updating a game: the install task
// that prepares the folder, refuses while the game runs, runs the update job
// on the blocking pool and registers the game; the pause and discard
// switches; the running-games check and its refusal.

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "boundary/library_records.hpp"
#include "core/install_control.hpp"
#include "core/installed_store.hpp"
#include "core/settings_store.hpp"
#include "update/context.hpp"

namespace runtime {
class Runtime;
}

namespace orvane::update {

// Steps of one install; the answer is the job's outcome, a paused or
// discarded outcome, or the error text for the page.
boost::asio::awaitable<std::expected<boundary::InstallOutcome, std::string>> install_game(InstallContext context,
                                                                                          std::string game_id,
                                                                                          std::string display_name);

// Pauses the running job; with `discard`, its partial files go once it ends.
boost::asio::awaitable<void> cancel_install(core::InstallControl installs, bool discard);

// The launcher is ending: the running job pauses, and an install that starts
// from now on starts paused (it ends at once with the paused outcome).
boost::asio::awaitable<void> pause_every_install(core::InstallControl installs);

// What an interrupted install left in the game's folder: only part files when
// a version is recorded there; else the folder (when the game is not
// registered and no state file is there at all) and the registry entry.
// Never fails; logs (a refused id or folder too).
boost::asio::awaitable<void> discard_partial_install(core::InstalledStore installed, core::SettingsStore settings,
                                                     std::string game_id);

// The ids whose install folder has a process running from it, in the given
// order; or the text of a failed check.
boost::asio::awaitable<std::expected<std::vector<std::string>, std::string>> running_games(
    core::InstalledStore installed, core::SettingsStore settings, runtime::Runtime& runtime,
    std::vector<std::string> game_ids);

}  // namespace orvane::update
