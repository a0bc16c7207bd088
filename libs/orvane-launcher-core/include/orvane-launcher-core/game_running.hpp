#pragma once
// Whether a game runs from its install folder: asked before anything moves,
// replaces or removes the folder.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace orvane_launcher_core::game {

// Nothing, or "{name} is still running ({process}, PID {pid}). ..." for the
// lowest process id running from the folder. Blocking: it reads every
// process's /proc entries.
// "{name} is still running ({process}, PID {pid}). ...": the refusal for a
// game that runs, also where the launcher knows its process without looking.
std::string still_running_text(std::string_view display_name, std::string_view process, std::uint32_t pid);

std::expected<void, std::string> ensure_game_not_running(const std::filesystem::path& dir,
                                                         std::string_view display_name);

}  // namespace orvane_launcher_core::game
