#pragma once
// The desktop and Start-menu shortcut switches and the SteamVR library entry.
// Blocking bodies: they wait for the shortcut and SteamVR work on the pool.

#include "command.hpp"

namespace orvane::apps::settings_commands {

std::optional<shell::CommandReply> set_desktop_shortcuts(Call& call);
std::optional<shell::CommandReply> set_start_menu_shortcuts(Call& call);
std::optional<shell::CommandReply> set_steamvr_library(Call& call);

}  // namespace orvane::apps::settings_commands
