#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace shell {

// Where the user left a window: its position and size on the screen when it
// was last not maximised, and whether it was maximised.
struct WindowPlacement {
  int x = 0, y = 0;
  int width = 0, height = 0;
  bool maximized = false;
  friend bool operator==(const WindowPlacement&, const WindowPlacement&) = default;
};

// The file that keeps the placement of window `label` of the application
// `identifier`, in the user's state folder; none without a state folder.
std::optional<std::filesystem::path> window_placement_file(const std::string& identifier, const std::string& label);

// The placement in `path`: none when the file is missing or does not read
// as one (a size below 1 or above 100000, a position beyond ±100000).
std::optional<WindowPlacement> read_window_placement(const std::filesystem::path& path);

// Writes it whole (a failure is logged: the window still works).
void write_window_placement(const std::filesystem::path& path, const WindowPlacement& placement);

}  // namespace shell
