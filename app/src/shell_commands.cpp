#include "shell_commands.hpp"

#include <cstdlib>
#include <filesystem>
#include <utility>

#include "app_state.hpp"
#include "boundary/kpm_request_records.hpp"
#include "config.hpp"
#include "logging/logging.hpp"
#include "logging/stack.hpp"
#include "platform/single_instance.hpp"

namespace orvane::shell_commands {

namespace {

// Log target of the command modules.
constexpr std::string_view commands_target = "orvane_launcher::commands";

constexpr std::string_view unity_download_url = "https://unity.com/download";

std::optional<shell::CommandReply> check_tool(Call&) {
  namespace fs = std::filesystem;
  boundary::ToolStatus status;
  status.download_url = std::string(unity_download_url);
  const std::pair<const char*, const char*> places[] = {
      {"ProgramFiles", "Unity Hub/Unity Hub.exe"},
      {"LOCALAPPDATA", "Programs/Unity Hub/Unity Hub.exe"},
  };
  for (const auto& [var, rel] : places) {
    const char* base = std::getenv(var);
    if (!base) continue;
    const fs::path candidate = fs::path(base) / rel;
    std::error_code ec;
    if (fs::exists(candidate, ec)) {
      status.installed = true;
      status.location = candidate.string();
      break;
    }
  }
  return record_reply(status);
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
