#pragma once
// The launcher's registry of installed games (state.json) as the install
// tests prepare and read it around a run of the harness.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app-test-support/update_fixture.hpp"
#include "state/launcher_state.hpp"

namespace installed_registry {

// A game registered before the harness starts; with no folder, it is in
// its default one.
struct Registered {
  std::string id;
  std::string name;
  std::filesystem::path dir = {};
};

inline void registry(const std::vector<Registered>& games, const std::string& version = "1.0.0") {
  orvane::state::LauncherState st;
  for (const auto& g : games) {
    const auto dir = g.dir.empty() ? update_fixture::UpdateFixture::game_dir(g.id) : g.dir;
    ASSERT_TRUE(orvane::state::register_installed_app(st, g.id, g.name, dir, version));
  }
}

// The game's entry as the harness left it.
inline std::optional<boundary::InstalledApp> registered(const std::string& id) {
  auto st = orvane::state::read_state_at(orvane::state::state_path());
  if (!st || !st->installed_apps.contains(id)) return std::nullopt;
  return st->installed_apps.at(id);
}

}  // namespace installed_registry
