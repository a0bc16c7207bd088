#pragma once
// Which file a game's shortcut shows the icon of.

#include <filesystem>
#include <string>
#include <string_view>

namespace orvane::shortcuts {

// The executable of the first Windows profile of the game's cached launch
// configuration that names one (for the anti-cheat launcher, the game it
// starts), when that is a regular file inside the install folder; else the
// launcher's own executable; else empty. As text, bytes that are not UTF-8
// shown as U+FFFD. Reads the disk.
std::string icon_path(const std::filesystem::path& install_dir, std::string_view game_id);

}  // namespace orvane::shortcuts
