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

std::optional<shell::CommandReply> get_config(Call& call) {
  const AppState& s = *call.state;
  return record_reply(config::config_view(*s.config, s.api_endpoints.get(), s.api_endpoints.defaults().base_url));
}

std::optional<shell::CommandReply> restart_app(Call& call) {
  LOG_INFO(commands_target, "restarting launcher at user request");
  // The next launcher must be able to take the single-instance lock.
  if (auto instance = call.app.state<platform::SingleInstance>()) instance->release();
  // Queued log lines would die with the process image.
  if (auto log_file = call.app.state<logging::FileWriterGuard>()) log_file->flush();
  call.app.restart();
  return std::nullopt;
}

constexpr CommandBody bodies[] = {
    {"get_config", &get_config},
    {"restart_app", &restart_app},
};

}  // namespace

std::span<const CommandBody> commands() { return bodies; }

}  // namespace orvane::shell_commands
