#pragma once
// The installed-apps registry of state.json. Reading the file is a seam until
// the library work lands: the start-up gets an empty registry.

#include <cstdint>
#include <map>
#include <string>

namespace orvane::state {

struct InstalledApp {
  std::string install_dir;
};

struct LauncherState {
  std::uint32_t schema_version = 1;
  std::map<std::string, InstalledApp> installed_apps;
};

// Never fails: on any problem it logs and returns an in-memory state.
LauncherState load_state();

}  // namespace orvane::state
