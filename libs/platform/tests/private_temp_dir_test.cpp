/*
 * Follows a private temporary folder from creation to removal, including moves and release, and
 * checks that clearing it leaves alone what its links point to.
 */
#include "platform/private_temp_dir.hpp"

#include <sys/stat.h>

#include <filesystem>
#include <optional>

#include <gtest/gtest.h>

#include "test-support/files.hpp"
#include "test-support/temp_env.hpp"

namespace {

namespace fs = std::filesystem;

TEST(PrivateTempDir, PrivateAndRemovedWithoutFollowingLinks) {
  test_support::TempDir root;
  test_support::write_file(root / "outside" / "keep.txt", "keep");
  fs::path made;
  {
    auto dir = platform::PrivateTempDir::create("orvane-test-", root.path());
    ASSERT_TRUE(dir) << dir.error().message();
    made = dir->path();
    EXPECT_EQ(made.parent_path(), root.path());
    EXPECT_EQ(made.filename().string().substr(0, 12), "orvane-test-");
    // The twelve characters of the prefix are followed by six generated ones.
    EXPECT_EQ(made.filename().string().size(), 18U);
    struct stat st{};
    ASSERT_EQ(::stat(made.c_str(), &st), 0);
    // The wider mask also takes in the set-id and sticky bits, which must be clear.
    EXPECT_EQ(st.st_mode & 07777, 0700U);
    test_support::write_file(*dir / "a" / "b.txt", "x");
    // Removal has to delete this link itself; following it would take keep.txt along.
    fs::create_directory_symlink(root / "outside", *dir / "a" / "link");
    // A move hands the folder on; only the last owner removes it.
    std::optional<platform::PrivateTempDir> moved(std::move(*dir));
    EXPECT_TRUE(fs::exists(made));
  }
  EXPECT_FALSE(fs::exists(made));
  EXPECT_EQ(test_support::read_file(root / "outside" / "keep.txt"), "keep");

  auto kept = platform::PrivateTempDir::create("orvane-kept-", root.path());
  ASSERT_TRUE(kept);
  // After release() the object no longer owns the folder, so assigning a new one over it leaves
  // the old folder in place.
  const fs::path released = kept->release();
  kept = platform::PrivateTempDir::create("orvane-other-", root.path()).value();
  EXPECT_TRUE(fs::is_directory(released));

  EXPECT_FALSE(platform::PrivateTempDir::create("x-", root / "missing"));
}

}  // namespace
