// The replaced files an update holds until it is recorded, within its limits.

#include "update/replaced_files.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "test-support/temp_env.hpp"
#include "tree_fixture.hpp"

namespace {

using kdist_core::update::ReplacedFiles;
using platform::UniqueFd;

TEST(ReplacedFiles, HoldsWithinItsLimitsAndFreesTheRestAtOnce) {
  test_support::TempDir dir;
  auto open_file = [&](const std::string& name, std::size_t bytes) {
    tree_fixture::write_file(dir / name, tree_fixture::random_bytes(bytes, 1));
    return UniqueFd(::open((dir / name).c_str(), O_RDONLY | O_CLOEXEC));
  };
  struct Case {
    const char* what;
    std::uint64_t max_bytes;
    std::size_t max_files;
    std::size_t held;
  };
  const Case cases[] = {
      {"room for all three", 1 << 20, 8, 3},
      {"two descriptors at most", 1 << 20, 2, 2},
      {"room for one file's blocks", 80 << 10, 8, 1},
      {"no room", 0, 8, 0},
  };
  for (const auto& c : cases) {
    ReplacedFiles files(c.max_bytes, c.max_files);
    for (int i = 0; i < 3; ++i) files.keep(open_file("f" + std::to_string(i), 64 << 10));
    EXPECT_EQ(files.held(), c.held) << c.what;
    files.release();
    EXPECT_EQ(files.held(), 0u) << c.what;
  }
}

// For a write that found the disk full, the held files are freed before
// give_way returns: their blocks are back. With nothing held or closing
// there is nothing to gain, and it says so.
TEST(ReplacedFiles, HeldFilesGiveWayAtOnce) {
  test_support::TempDir dir;
  ReplacedFiles files(1 << 20, 8);
  EXPECT_FALSE(files.give_way());
  tree_fixture::write_file(dir / "old", tree_fixture::random_bytes(64 << 10, 3));
  UniqueFd fd(::open((dir / "old").c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_TRUE(fd);
  std::filesystem::remove(dir / "old");  // as the rename over it does
  files.keep(std::move(fd));
  ASSERT_EQ(files.held(), 1u);
  EXPECT_TRUE(files.give_way());
  EXPECT_EQ(files.held(), 0u);
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    EXPECT_NE(std::filesystem::read_symlink(e.path(), ec), (dir / "old").string() + " (deleted)");
  }
  EXPECT_FALSE(files.give_way());
}

// A held file's pages leave the cache at once, for the run's new pages to reuse.
TEST(ReplacedFiles, AHeldFileLeavesTheCache) {
  test_support::TempDir dir;
  constexpr std::size_t kBytes = 256 << 10;
  tree_fixture::write_file(dir / "old", tree_fixture::random_bytes(kBytes, 2));
  UniqueFd fd(::open((dir / "old").c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_EQ(::fdatasync(fd.get()), 0);  // dirty pages are not dropped
  void* map = ::mmap(nullptr, kBytes, PROT_READ, MAP_SHARED, fd.get(), 0);
  ASSERT_NE(map, MAP_FAILED);
  auto resident = [&] {
    std::vector<unsigned char> pages(kBytes / static_cast<std::size_t>(::sysconf(_SC_PAGESIZE)));
    EXPECT_EQ(::mincore(map, kBytes, pages.data()), 0);
    std::size_t n = 0;
    for (auto p : pages) n += p & 1;
    return n;
  };
  ASSERT_GT(resident(), 0u);
  ::munmap(map, kBytes);  // a mapped page is not dropped either
  ReplacedFiles files(1 << 20, 8);
  UniqueFd probe(::dup(fd.get()));
  files.keep(std::move(fd));
  map = ::mmap(nullptr, kBytes, PROT_READ, MAP_SHARED, probe.get(), 0);
  ASSERT_NE(map, MAP_FAILED);
  EXPECT_EQ(resident(), 0u);
  ::munmap(map, kBytes);
}

}  // namespace
