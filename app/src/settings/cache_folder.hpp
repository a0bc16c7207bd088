#pragma once
// Where the UGC cache may not be: clearing it removes the folder whole, so
// it must not be, hold or lie in a game's folder, the default install
// folder or the launcher's own library folder (the one holding state.json).
// Asked when the folder is chosen and again before each clear.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "core/installed_store.hpp"
#include "install_dir/reservations.hpp"

namespace orvane::settings {

// Why `cache` cannot be the cache folder, as "it holds the folder of Tolmek
// (/games/tolmek)"; nothing when it can. `games` are the games' folders,
// `library` the default install folder. A folder that is or holds a
// protected folder is left to that rule.
std::optional<std::string> cache_folder_clash(const std::filesystem::path& cache,
                                              const std::vector<install_dir::Occupant>& games,
                                              const std::filesystem::path& library);

// The check against the registry and the jobs under way now.
boost::asio::awaitable<std::optional<std::string>> cache_folder_refusal(core::InstalledStore installed,
                                                                        std::filesystem::path cache,
                                                                        std::filesystem::path library);

// The check, then the cache folder held as a job's folder until the
// reservation is dropped, so no install or move may choose a folder in it
// while it is cleared. The error is the clash in words.
boost::asio::awaitable<std::expected<install_dir::Reservation, std::string>> hold_cache_folder(
    core::InstalledStore installed, std::filesystem::path cache, std::filesystem::path library);

}  // namespace orvane::settings
