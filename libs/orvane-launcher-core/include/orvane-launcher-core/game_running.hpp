#pragma once
// Whether a game runs from its install folder: asked before anything moves,
// replaces or removes the folder.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace orvane_launcher_core::game {

// Nothing, or "{name} is still running ({process}, PID {pid}). ..." for the
// lowest process id running from the folder. Blocking: it reads every
// process's /proc entries.
std::expected<void, std::string> ensure_game_not_running(const std::filesystem::path& dir,
                                                         std::string_view display_name);

}  // namespace orvane_launcher_core::game
