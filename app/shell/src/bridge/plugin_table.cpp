/*
 * Joins the command tables of the plugin groups, so that a command can be found by its name and
 * the whole set can be described with arguments and answers.
 */
#include <array>
#include <string>
#include <vector>

#include "commands.hpp"

namespace shell::bridge {

namespace {
const std::array<std::span<const PluginCommand>, 6>& plugins() {
  static const std::array plugins = {event_commands(),  window_commands(),       opener_commands(),
                                     dialog_commands(), notification_commands(), app_commands()};
  return plugins;
}
}  // namespace

// Linear search over the tables, where the first match wins; null means no such command.
const PluginCommand* find_plugin_command(std::string_view name) {
  for (const auto& commands : plugins())
    for (const auto& command : commands)
      if (command.name == name) return &command;
  return nullptr;
}

}  // namespace shell::bridge

namespace shell {

std::vector<PluginDescription> plugin_descriptions() {
  // The names the page calls them by, alive as long as the descriptions.
  static const std::vector<std::string> names = [] {
    std::vector<std::string> all;
    for (const auto& commands : bridge::plugins())
      for (const auto& command : commands) all.push_back("plugin:" + std::string(command.name));
    return all;
  }();
  std::vector<PluginDescription> out;
  // Both loops walk plugins() in the same order as the one that filled `names`, so names[k]
  // belongs to the command at hand.
  std::size_t k = 0;
  for (const auto& commands : bridge::plugins())
    for (const auto& command : commands) out.push_back({names[k++], command.args, command.answer});
  return out;
}

}  // namespace shell
