#pragma once
// The shell plugins' commands, each plugin's declared in its own file:
// a name and the one handler that answers it.

#include <span>

#include "plugin_call.hpp"

namespace shell::bridge {

std::span<const PluginCommand> event_commands();
std::span<const PluginCommand> window_commands();
std::span<const PluginCommand> opener_commands();
std::span<const PluginCommand> dialog_commands();
std::span<const PluginCommand> notification_commands();
// app, cli, deep-link and autostart.
std::span<const PluginCommand> app_commands();

}  // namespace shell::bridge
