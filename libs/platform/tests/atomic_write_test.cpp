#include "platform/atomic_write.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "test-support/temp_env.hpp"

namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::size_t entries(const fs::path& dir) {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir)) ++n;
  return n;
}

TEST(AtomicWrite, FixedTemporaryNameNeverWritesThroughALinkAndIsGoneOnFailure) {
  test_support::TempDir dir;
  std::ofstream(dir / "victim") << "keep";
  platform::AtomicWriteOptions how;
  how.temp_path = dir / "state.tmp";
  fs::create_symlink(dir / "victim", how.temp_path);
  ASSERT_TRUE(platform::atomic_write(dir / "state", "new", how));
  EXPECT_EQ(slurp(dir / "state"), "new");
  EXPECT_EQ(slurp(dir / "victim"), "keep");
  EXPECT_FALSE(fs::exists(how.temp_path));

  fs::create_directories(dir / "busy" / "inside");
  how.temp_path = dir / "busy.tmp";
  auto failed = platform::atomic_write(dir / "busy", "x", how);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().step, platform::AtomicWriteError::Step::Rename);
  EXPECT_EQ(failed.error().path, dir / "busy");
  EXPECT_FALSE(fs::exists(how.temp_path));
}

TEST(AtomicWrite, RandomTemporaryNameAndKeptMode) {
  test_support::TempDir dir;
  platform::AtomicWriteOptions how;
  how.temp_prefix = ".w-";
  how.mode_policy = platform::AtomicWriteOptions::ModePolicy::keep_existing;
  how.mode = 0600;
  how.create_parent = true;
  const fs::path file = dir / "a" / "f";
  ASSERT_TRUE(platform::atomic_write(file, "one", how));
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  fs::permissions(file, fs::perms::owner_read | fs::perms::group_read);
  ASSERT_TRUE(platform::atomic_write(file, "two", how));
  EXPECT_EQ(slurp(file), "two");
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::group_read);
  EXPECT_EQ(entries(dir / "a"), 1u);
}

}  // namespace
