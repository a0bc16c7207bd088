#include <array>

#include "commands.hpp"

namespace shell::bridge {

const PluginCommand* find_plugin_command(std::string_view name) {
  static const std::array plugins = {event_commands(),  window_commands(),       opener_commands(),
                                     dialog_commands(), notification_commands(), app_commands()};
  for (const auto& commands : plugins)
    for (const auto& command : commands)
      if (command.name == name) return &command;
  return nullptr;
}

}  // namespace shell::bridge
