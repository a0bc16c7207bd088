// What the flushes do is judged by the durability witness (tests/support,
// witness_test): here, what the step reports and that nothing it is handed
// can hold it up.
#include "platform/durable_tree.hpp"

#include <fstream>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "test-support/planted_fifo.hpp"
#include "test-support/temp_env.hpp"

namespace {

namespace fs = std::filesystem;

TEST(CreateDurableDirectories, MakesTheMissingFoldersAndNamesWhatIsInTheWay) {
  test_support::TempDir dir;
  ASSERT_TRUE(platform::create_durable_directories(dir / "a/b/c/"));
  EXPECT_TRUE(fs::is_directory(dir / "a/b/c"));
  EXPECT_TRUE(platform::create_durable_directories(dir / "a/b")) << "an existing folder is fine";

  std::ofstream(dir / "a/file") << "x";
  auto blocked = platform::create_durable_directories(dir / "a/file/d");
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error().path, dir / "a/file");
  EXPECT_EQ(blocked.error().cause, std::errc::not_a_directory);
}

// Files handed over from several threads are all flushed by one finish();
// one that is gone by then was replaced or removed and needs nothing.
TEST(DurableTree, FinishWaitsForEveryFileAndForgivesOnesGoneSince) {
  test_support::TempDir dir;
  platform::DurableTree tree(dir.path());
  std::vector<std::thread> writers;
  writers.reserve(4);
  for (int t = 0; t < 4; ++t) {
    writers.emplace_back([&, t] {
      for (int i = 0; i < 50; ++i) {
        const fs::path f = dir / fmt::format("w{}/sub/{}.bin", t, i);
        fs::create_directories(f.parent_path());
        std::ofstream(f) << "bytes " << i;
        tree.file(f);
      }
    });
  }
  for (auto& w : writers) w.join();
  tree.file(dir / "never-made.bin");
  tree.folder(dir / "removed-folder");
  EXPECT_TRUE(tree.finish());
  EXPECT_TRUE(tree.finish()) << "nothing left to flush";
}

TEST(DurableTree, AFileThatCannotBeOpenedFailsFinishOnceWithItsPath) {
  test_support::TempDir dir;
  std::ofstream(dir / "plain") << "x";
  platform::DurableTree tree(dir.path());
  tree.file(dir / "plain/inside");
  auto done = tree.finish();
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().path, dir / "plain/inside");
  EXPECT_EQ(done.error().cause, std::errc::not_a_directory);
  EXPECT_TRUE(tree.finish()) << "the failure is reported once";
}

TEST(DurableTree, APipeInAFilesPlaceDoesNotHoldItUp) {
  test_support::TempDir dir;
  test_support::PlantedFifo fifo(dir / "game/pipe");
  EXPECT_TRUE(fifo.finishes_within([&] {
    platform::DurableTree tree(dir.path());
    tree.file(fifo.path());
    EXPECT_TRUE(tree.finish());
  }));
}

}  // namespace
