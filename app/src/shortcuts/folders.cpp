#include "shortcuts/folders.hpp"

#include <system_error>

#include "platform/known_folders.hpp"

namespace fs = std::filesystem;

namespace orvane::shortcuts {

// Looks the folders up afresh on each call; the list may be empty, which callers have to handle.
std::vector<KindFolder> folders() {
  std::vector<KindFolder> out;
  if (auto desktop = platform::known_folder(platform::KnownFolder::Desktop)) {
    // With an error code is_directory does not throw, and a failed check reads as no desktop.
    std::error_code ec;
    if (fs::is_directory(*desktop, ec)) out.push_back({Kind::desktop, *desktop});
  }
  if (auto menu = platform::known_folder(platform::KnownFolder::Applications))
    out.push_back({Kind::start_menu, *menu / menu_folder_name});
  return out;
}

}  // namespace orvane::shortcuts
