#pragma once
// The page's library and branch picker: the account's games from the service,
// then the user's custom games, then games installed here that neither names.
// Read-only, except that a reply saying the session is gone signs out.

#include <expected>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "auth/context.hpp"
#include "boundary/installed_apps.hpp"
#include "boundary/library_records.hpp"
#include "core/installed_store.hpp"
#include "core/settings_store.hpp"
#include "orvane-launcher-core/settings.hpp"

namespace orvane::library {

inline constexpr std::string_view install_state_file = ".kxsync";

// get_library: signed out, or after a session-gone reply, the service part is
// empty; any other failure of the service is the command's error text.
boost::asio::awaitable<std::expected<std::vector<boundary::LibraryGame>, std::string>> get_library(
    auth::AuthContext auth, core::SettingsStore settings, core::InstalledStore installed);
// list_branches: empty when signed out or after a session-gone reply.
boost::asio::awaitable<std::expected<std::vector<boundary::ClientBranch>, std::string>> list_branches(
    auth::AuthContext auth, std::string game_id);

// The merge steps. One entry per custom game, in settings order, with no
// check for ids already listed.
void append_custom_games(std::vector<boundary::LibraryGame>& list,
                         const std::vector<orvane_launcher_core::settings::CustomGame>& games);
// The registry's games in ascending id order that no entry names yet and
// whose install folder holds a regular file .kxsync (links followed).
void append_installed_only(std::vector<boundary::LibraryGame>& list, const boundary::LauncherState& installed);

}  // namespace orvane::library
