#pragma once
// The desktop and Start-menu shortcut switches and the SteamVR library entry.
// The shortcut switches are tasks: their file work moves to the pool inside;
// the SteamVR entry is a blocking body.

#include <boost/asio/awaitable.hpp>

#include "core/command.hpp"
#include "settings/settings_view.hpp"
#include "shortcuts/apply.hpp"

namespace orvane::steamvr {
struct SteamVrParts;
}

namespace orvane::settings {

boost::asio::awaitable<shell::CommandReply> set_desktop_shortcuts(SettingsParts parts, shortcuts::Pass pass,
                                                                  bool enabled);
boost::asio::awaitable<shell::CommandReply> set_start_menu_shortcuts(SettingsParts parts, shortcuts::Pass pass,
                                                                     bool enabled);
std::optional<shell::CommandReply> set_steamvr_library(SettingsParts parts, steamvr::SteamVrParts& steamvr,
                                                       bool enabled);

}  // namespace orvane::settings
