#pragma once
// The desktop and Start-menu shortcut switches and the SteamVR library entry.
// Blocking bodies: they wait for the shortcut and SteamVR work on the pool.

#include "core/command.hpp"

namespace orvane::settings {

std::optional<shell::CommandReply> set_desktop_shortcuts(Call& call);
std::optional<shell::CommandReply> set_start_menu_shortcuts(Call& call);
std::optional<shell::CommandReply> set_steamvr_library(Call& call);

}  // namespace orvane::settings
