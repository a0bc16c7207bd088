#pragma once
// One pass over the shortcut files: place, move, rewrite and delete them so
// they follow the installed games and the two switches, recording what was
// done in the settings' game_shortcuts. Blocking file work; takes no lock.

#include <filesystem>
#include <string>
#include <vector>

#include "orvane-launcher-core/settings.hpp"

namespace orvane::shortcuts {

struct Game {
  std::string id;
  std::string display_name;
  std::filesystem::path install_dir;
};

// Every failure is logged and the pass goes on. A file we did not write is
// never deleted, moved or overwritten. Without any folder, nothing changes.
void sync(orvane_launcher_core::settings::Settings& settings, const std::vector<Game>& games);

}  // namespace orvane::shortcuts
