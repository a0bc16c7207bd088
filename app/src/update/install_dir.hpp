#pragma once
// Where a game is installed: its registry entry's folder, else where a new
// install of it would go under the default install folder.

#include <boost/asio/awaitable.hpp>
#include <filesystem>
#include <string>

namespace orvane {
struct AppState;
}

namespace orvane::update {

// Takes the installed-apps lock, then (only when the game is not registered)
// the settings lock, never both at once. The folder need not exist.
boost::asio::awaitable<std::filesystem::path> install_dir_for(const AppState& state, std::string app_id);

}  // namespace orvane::update
