// A game folder's removal finishes only what a removal of that folder set
// aside, and leaves any other folder of the aside's name as it is.
#include "install_dir/removal.hpp"

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "test-support/files.hpp"
#include "test-support/temp_env.hpp"

namespace {

namespace fs = std::filesystem;
namespace install_dir = orvane::install_dir;

std::size_t entries(const fs::path& dir) {
  return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

TEST(GameFolderRemoval, LeavesAFolderThatOnlyHasTheAsideName) {
  test_support::TempDir root;
  const fs::path dir = root / "pa5";
  const fs::path aside = install_dir::removal_aside(dir);
  test_support::write_file(dir / "bin" / "game", "g");
  test_support::write_file(aside / "notes.txt", "mine");
  // A mark for another folder is not this one's either.
  test_support::write_file(aside / std::string(install_dir::aside_mark_name), (root / "other").string());
  ASSERT_TRUE(install_dir::remove_game_folder(dir));
  EXPECT_FALSE(fs::exists(dir));
  EXPECT_EQ(test_support::read_file(aside / "notes.txt"), "mine");
  EXPECT_EQ(entries(aside), 2u);
}

// A removal killed after its rename left the folder aside, marked: the next
// removal finishes it, whether the folder came back meanwhile or not.
TEST(GameFolderRemoval, FinishesWhatAKilledRemovalSetAside) {
  for (const bool reinstalled : {false, true}) {
    test_support::TempDir root;
    const fs::path dir = root / "g";
    const fs::path aside = install_dir::removal_aside(dir);
    test_support::write_file(aside / "data.bin", "old");
    test_support::write_file(aside / std::string(install_dir::aside_mark_name), dir.string());
    if (reinstalled) test_support::write_file(dir / "data.bin", "new");
    ASSERT_TRUE(install_dir::remove_game_folder(dir)) << reinstalled;
    EXPECT_FALSE(fs::exists(aside)) << reinstalled;
    EXPECT_FALSE(fs::exists(dir)) << reinstalled;
  }
}

}  // namespace
