// Setting a project's packages aside for a repair, on real folders.
#include <cerrno>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "kpm-core/errors.hpp"
#include "kpm/commands/repair.hpp"
#include "test-support/files.hpp"
#include "test-support/temp_env.hpp"

namespace kpm_repair_dirs_test {

namespace fs = std::filesystem;
namespace kpm = orvane::kpm;

// The set-aside folder lies inside the package folder (Packages/.kpm is a
// link into it), so the move cannot be made: the refusal names the folder
// once, with the system's reason.
TEST(KpmRepairDirs, AFolderThatCannotBeMovedAsideIsNamedOnce) {
  test_support::TempDir dir;
  const fs::path project = dir / "project";
  const fs::path folder = kpm_core::project::package_dir(project, "com.a.b");
  const fs::path moved = kpm_core::project::package_dir(project, "com.a.a");
  test_support::write_file(folder / "inner" / "package.json", "{}");
  test_support::write_file(moved / "package.json", "{}");
  fs::create_directory_symlink(folder / "inner", kpm_core::project::packages_dir(project) / ".kpm");
  kpm_core::project::ProjectManifest manifest;
  manifest.locked.insert_or_assign("com.a.a", kpm_core::project::LockedPackage{"1.0.0", {}, std::nullopt});
  manifest.locked.insert_or_assign("com.a.b", kpm_core::project::LockedPackage{"1.0.0", {}, std::nullopt});

  const auto set_aside = kpm::repair_dirs(project, manifest);
  ASSERT_FALSE(set_aside);
  EXPECT_EQ(set_aside.error(), "could not move " + kpm_core::errors::display_path(folder) +
                                   " aside: " + kpm_core::errors::IoError::from_errno(EINVAL).text());
  // What was moved before the failure is back.
  EXPECT_TRUE(fs::exists(moved / "package.json"));
  EXPECT_TRUE(fs::exists(folder / "inner" / "package.json"));
}

}  // namespace kpm_repair_dirs_test
