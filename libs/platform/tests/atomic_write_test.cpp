/*
 * Checks that atomic_write replaces a file as a whole or leaves it as it was, and that no
 * temporary file stays behind. The cases cover a temporary name that is already a link, a failing
 * rename, kept permissions and a disk that fills up midway. Each test works in a temporary folder
 * of its own, so leftovers can be found by counting entries.
 */
#include "platform/atomic_write.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "test-support/temp_env.hpp"

namespace {

namespace fs = std::filesystem;

// A file that cannot be opened reads as an empty string, so comparisons use text that is not
// empty.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Counting finds a leftover temporary even when its random name is not known to the test.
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
  // The link sits where the temporary file will go. Were it followed, the new text would end up in
  // victim.
  fs::create_symlink(dir / "victim", how.temp_path);
  ASSERT_TRUE(platform::atomic_write(dir / "state", "new", how));
  EXPECT_EQ(slurp(dir / "state"), "new");
  EXPECT_EQ(slurp(dir / "victim"), "keep");
  EXPECT_FALSE(fs::exists(how.temp_path));

  // A folder with content cannot be replaced by a file, so writing the temporary succeeds and the
  // last step, the rename, is the one that fails.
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
  // Differs from how.mode on purpose: 0440 after the second write can only come from the existing
  // file, while 0600 would show that the option was applied again. The missing write permission is
  // no obstacle, as a rename needs write access to the folder and not to the file.
  fs::permissions(file, fs::perms::owner_read | fs::perms::group_read);
  ASSERT_TRUE(platform::atomic_write(file, "two", how));
  EXPECT_EQ(slurp(file), "two");
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::group_read);
  EXPECT_EQ(entries(dir / "a"), 1u);
}

// A disk that fills up after a few bytes.
ssize_t full_after_four(int fd, const void* bytes, std::size_t size) {
  // The file offset tells how much has been written, so no counter is needed. The first call
  // stores 4 bytes, "a lo" of the text below, and reports a short write; the next one fails with
  // ENOSPC.
  if (::lseek(fd, 0, SEEK_CUR) >= 4) {
    errno = ENOSPC;
    return -1;
  }
  return ::write(fd, bytes, std::min<std::size_t>(size, 4));
}

TEST(AtomicWrite, AFullDiskLeavesTheOldFileAndNoPartialTemporary) {
  test_support::TempDir dir;
  std::ofstream(dir / "settings") << "old";
  platform::AtomicWriteOptions fixed;
  fixed.temp_path = dir / "settings.tmp";
  fixed.remove_temp_on_failure = false;  // as the owned files with fixed names use it
  platform::AtomicWriteOptions random;
  // Both ways of naming the temporary file must behave the same.
  for (auto* how : {&fixed, &random}) {
    how->write_some = &full_after_four;
    auto failed = platform::atomic_write(dir / "settings", "a longer new text", *how);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().step, platform::AtomicWriteError::Step::WriteTemp);
    EXPECT_EQ(failed.error().cause, std::errc::no_space_on_device);
    EXPECT_TRUE(platform::is_storage_refusal(failed.error().cause));
    EXPECT_EQ(slurp(dir / "settings"), "old");
    // Holds for the fixed name too, although it asks to keep the temporary on failure: a partly
    // written one is removed regardless.
    EXPECT_EQ(entries(dir.path()), 1u);
  }
  for (auto e : {std::errc::read_only_file_system, std::errc::no_space_on_device})
    EXPECT_TRUE(platform::is_storage_refusal(std::make_error_code(e)));
  // An exhausted quota counts as a full disk. It is passed as a plain errno value in the generic
  // category.
  EXPECT_TRUE(platform::is_storage_refusal({EDQUOT, std::generic_category()}));
  for (auto e : {std::errc::permission_denied, std::errc::is_a_directory, std::errc::io_error})
    EXPECT_FALSE(platform::is_storage_refusal(std::make_error_code(e)));
}

}  // namespace
