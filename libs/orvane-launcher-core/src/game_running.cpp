/*
 * Refuses an action while processes of the game run from its folder, and words the refusal for the
 * user.
 */
#include "orvane-launcher-core/game_running.hpp"

#include <fmt/format.h>

#include "logging/logging.hpp"
#include "orvane-launcher-core/game.hpp"
#include "orvane-launcher-core/processes.hpp"

namespace orvane_launcher_core::game {

std::string still_running_text(std::string_view display_name, std::string_view process, std::uint32_t pid) {
  return fmt::format(
      "{} is still running ({}, PID {}). Close it, or end it in Task Manager if it has stopped responding, then try "
      "again.",
      display_name, process, pid);
}

std::expected<void, std::string> ensure_game_not_running(const std::filesystem::path& dir,
                                                         std::string_view display_name) {
  const auto running = processes::processes_in_dir(dir);
  if (running.empty()) return {};
  // The log gets each process found, such as "game (41), helper (57)", while the user's message
  // names only the first. front() is valid because the empty case has returned above.
  std::string list;
  for (const auto& p : running) list += fmt::format("{}{} ({})", list.empty() ? "" : ", ", p.name, p.pid);
  const std::string dir_text = dir.string();
  LOG_WARN(log_target, "refused: the game is still running", {{"install_dir", dir_text}, {"processes", list}});
  return std::unexpected(still_running_text(display_name, running.front().name, running.front().pid));
}

}  // namespace orvane_launcher_core::game
