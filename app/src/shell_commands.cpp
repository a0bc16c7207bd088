#include "shell_commands.hpp"

#include <utility>

#include "app_state.hpp"
#include "boundary/kpm_request_records.hpp"
#include "config.hpp"
#include "kpm/commands/unity.hpp"
#include "logging/logging.hpp"
#include "logging/stack.hpp"
#include "platform/single_instance.hpp"

namespace orvane::shell_commands {

namespace {

// Log target of the command modules.
constexpr std::string_view commands_target = "orvane_launcher::commands";

std::optional<shell::CommandReply> check_tool(Call&) {
  auto hub = kpm::find_unity_hub();
  return record_reply(boundary::ToolStatus{hub.installed, std::move(hub.location), std::move(hub.download_url)});
}

std::optional<shell::CommandReply> get_config(Call& call) {
  const AppState& s = *call.state;
  return record_reply(config::config_view(*s.config, s.api_endpoints->get(), s.default_api_base_url));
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
    {"check_tool", &check_tool},
    {"get_config", &get_config},
    {"restart_app", &restart_app},
};

}  // namespace

std::span<const CommandBody> commands() { return bodies; }

}  // namespace orvane::shell_commands
