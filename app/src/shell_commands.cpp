#include "shell_commands.hpp"

#include "core/app_state.hpp"
#include "core/config.hpp"
#include "logging/logging.hpp"
#include "logging/stack.hpp"
#include "platform/single_instance.hpp"

namespace orvane::shell_commands {

namespace {

// Log target of the command modules.
constexpr std::string_view commands_target = "orvane_launcher::commands";

Reply get_config(Call& call) {
  const AppState& s = *call.state;
  return record_reply(config::config_view(*s.config, s.api_endpoints.get(), s.api_endpoints.defaults().base_url));
}

Reply restart_app(Call& call) {
  LOG_INFO(commands_target, "restarting launcher at user request");
  // The next launcher must be able to take the single-instance lock.
  if (call.parts->instance) call.parts->instance->release();
  // Queued log lines would die with the process image.
  if (call.parts->log_file) call.parts->log_file->flush();
  call.app.restart();
  return std::nullopt;
}

}  // namespace

std::span<const Command> commands() {
  static const Command list[] = {
      command<&get_config>("get_config", Section::app, RunMode::at_once, inject_app_state)
          .answers<config::ConfigView>(),
      command<&restart_app>("restart_app", Section::app, RunMode::at_once, inject_handle).answers<void>(),
  };
  return list;
}

}  // namespace orvane::shell_commands
