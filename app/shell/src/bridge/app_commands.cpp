/*
 * Answers the page's questions about the application, its command-line matches and its deep links,
 * and switches autostart on and off. Each handler reads or calls the shell and replies before it
 * returns. The table at the end ties a command name to its handler and the shape of its answer,
 * and app_commands hands it out as a span over static storage, so the span stays valid for the
 * whole run.
 */
#include "commands.hpp"

namespace shell::bridge {
namespace {

void app_name(const PluginCall& call) { call.ok(records::Value(call.shell.context().package.name)); }
void app_version(const PluginCall& call) { call.ok(records::Value(call.shell.context().identity.version)); }
void app_identifier(const PluginCall& call) { call.ok(records::Value(call.shell.context().identity.identifier)); }
void app_shell_version(const PluginCall& call) { call.ok(records::Value("1.0.0")); }
void app_supports_multiple_windows(const PluginCall& call) { call.ok(records::Value(true)); }

// The launcher takes no command-line options through the plugin.
void cli_matches(const PluginCall& call) {
  records::Object matches;
  matches.set("args", records::Object());
  matches.set("subcommand", nullptr);
  call.ok(records::Value(std::move(matches)));
}

void deep_link_get_current(const PluginCall& call) {
  auto links = call.shell.current_deep_links();
  // No links answers null, not an empty array, which is why the table gives texts_or_null as the
  // shape.
  if (links.empty()) return call.ok_null();
  records::Array list;
  for (auto& l : links) list.emplace_back(std::move(l));
  call.ok(records::Value(std::move(list)));
}

void autostart_enable(const PluginCall& call) {
  auto done = call.shell.autostart_enable();
  // Returning here keeps the call to a single reply, as ok_null below would send a second one.
  if (!done) return call.fail(done.error());
  call.ok_null();
}

void autostart_disable(const PluginCall& call) {
  auto done = call.shell.autostart_disable();
  if (!done) return call.fail(done.error());
  call.ok_null();
}

void autostart_is_enabled(const PluginCall& call) { call.ok(records::Value(call.shell.autostart_is_enabled())); }

// No handler here reads call.args, so each entry's argument list is empty. The names go without
// "plugin:", which is cut off before the lookup.
constexpr PluginCommand kAppCommands[] = {
    {"app|name", app_name, {}, shapes::text},
    {"app|version", app_version, {}, shapes::text},
    {"app|identifier", app_identifier, {}, shapes::text},
    {"app|shell_version", app_shell_version, {}, shapes::text},
    {"app|supports_multiple_windows", app_supports_multiple_windows, {}, shapes::boolean},
    {"cli|cli_matches", cli_matches, {}, shapes::json},
    {"deep-link|get_current", deep_link_get_current, {}, shapes::texts_or_null},
    {"autostart|enable", autostart_enable, {}, shapes::null},
    {"autostart|disable", autostart_disable, {}, shapes::null},
    {"autostart|is_enabled", autostart_is_enabled, {}, shapes::boolean},
};

}  // namespace

std::span<const PluginCommand> app_commands() { return kAppCommands; }

}  // namespace shell::bridge
