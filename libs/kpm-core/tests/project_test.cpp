/*
 * Checks which folders pass as a Unity project: either a regular
 * ProjectSettings/ProjectVersion.txt or both Assets and Packages is enough, and an accepted path
 * is handed back unchanged.
 */
#include "kpm-core/project.hpp"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "test-support/temp_env.hpp"

namespace {

namespace stdfs = std::filesystem;
using kpm_core::project::require_unity_project;

TEST(RequireUnityProject, VersionFileOrAssetsAndPackages) {
  test_support::TempDir dir;
  stdfs::create_directories(dir / "versioned/ProjectSettings");
  std::ofstream(dir / "versioned/ProjectSettings/ProjectVersion.txt") << "m_EditorVersion: 6000.0.1f1\n";
  stdfs::create_directories(dir / "folders/Assets");
  stdfs::create_directories(dir / "folders/Packages");
  stdfs::create_directories(dir / "assets-only/Assets");
  // A folder bearing the version file's name does not count as the file, and Assets without
  // Packages is not enough to make up for it.
  stdfs::create_directories(dir / "version-is-folder/ProjectSettings/ProjectVersion.txt");
  stdfs::create_directories(dir / "version-is-folder/Assets");

  EXPECT_EQ(require_unity_project(dir / "versioned").value(), dir / "versioned");
  stdfs::path moved = dir / "folders";
  // The argument is moved from, so the expected path is built again from dir.
  EXPECT_EQ(require_unity_project(std::move(moved)).value(), dir / "folders");
  for (const char* name : {"assets-only", "version-is-folder", "missing"}) {
    auto r = require_unity_project(dir / name);
    ASSERT_FALSE(r) << name;
    EXPECT_EQ(r.error().message(),
              (dir / name).string() + " is not a Unity project (no ProjectSettings/ProjectVersion.txt)");
  }
}

}  // namespace
