#pragma once
// Install folders for launch tests: the profiles recorded in a folder's
// .kxsync, and a "#!" game that writes the arguments it got to a report.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kdist-core/update/state.hpp"
#include "test-support/files.hpp"

namespace launch_fixture {

// A windows profile named like its id, run from "bin".
inline kdist_core::LaunchProfile profile(std::string id, std::optional<std::string> exe) {
  kdist_core::LaunchProfile p;
  p.id = std::move(id);
  p.name = p.id;
  p.platform = kdist_core::Platform::Windows;
  p.executable = std::move(exe);
  p.working_dir = "bin";
  return p;
}

inline void write_kxsync(const std::filesystem::path& dir, std::vector<kdist_core::LaunchProfile> profiles) {
  kdist_core::update::InstallState s;
  s.version = "1.0";
  s.game_id = "g";
  s.branch = "main";
  s.config.launch = std::move(profiles);
  std::filesystem::create_directories(dir);
  ASSERT_TRUE(
      kdist_core::update::write_install_state(kdist_core::update::Updater(dir, kdist_core::Platform::Windows), s));
}

// Writes its arguments, one a line, to `report` (whole, once written).
inline std::string game_script_text(const std::filesystem::path& report) {
  return "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + report.string() + ".tmp'\nmv '" + report.string() + ".tmp' '" +
         report.string() + "'\n";
}
inline void write_game_script(const std::filesystem::path& path, const std::filesystem::path& report) {
  test_support::write_file(path, game_script_text(report));
  std::filesystem::permissions(path, std::filesystem::perms::owner_all);
}

}  // namespace launch_fixture
