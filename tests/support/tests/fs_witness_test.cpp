// The durability witness's own control: a writer with the whole replacing
// write protocol is judged right, each step left out is caught, and the cut
// leaves on disk what a power cut would.
#include "test-support/fs_witness.hpp"

#include <gtest/gtest.h>

#include "test-support/build_paths.hpp"
#include "test-support/command.hpp"
#include "test-support/files.hpp"
#include "test-support/temp_env.hpp"

namespace {

namespace fs = std::filesystem;
using namespace test_support;  // NOLINT(google-build-using-namespace): the helpers under test

struct Way {
  const char* name;
  std::vector<std::string> lost;  // relative to the root
  bool record_there;              // made/record with its content after the cut
};

TEST(FsWitness, JudgesEachStepOfTheProtocol) {
  const Way ways[] = {
      {"whole", {}, true},
      {"no-file-sync", {"the bytes of made/record"}, false},
      {"no-folder-sync",
       {"the new name made/record.tmp", "the removal of made/record.tmp", "the new name made/record"},
       false},
      {"no-parent-sync", {"the new name made"}, false},
      {"durable-tree", {}, true},
  };
  for (const auto& way : ways) {
    SCOPED_TRACE(way.name);
    TempEnv env;
    const fs::path root = env.root() / "root";
    fs::create_directories(root);
    FsWitness witness(root);
    witness.record(env);
    const auto run = run_command({program_path("fs-witness-writer"), root.string(), way.name});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    auto cut = witness.cut("done");
    EXPECT_TRUE(cut.found);
    std::vector<std::string> expected;
    for (const auto& l : way.lost) {
      const auto space = l.rfind(' ');
      expected.push_back(l.substr(0, space + 1) + (fs::weakly_canonical(root) / l.substr(space + 1)).string());
    }
    EXPECT_EQ(cut.lost, expected);
    const fs::path record = root / "made/record";
    if (way.record_there) {
      EXPECT_EQ(read_file(record), "the content\n");
    } else {
      EXPECT_TRUE(!fs::exists(record) || read_file(record).empty()) << read_file(record);
    }
  }
}

// What happens after the marker never happened; before it, a removal whose
// folder is not flushed is undone, the removed file back with its bytes.
TEST(FsWitness, CutsAtTheMarkerAndBringsBackUnflushedRemovals) {
  TempEnv env;
  const fs::path root = env.root() / "root";
  write_file(root / "old/kept.bin", "old bytes");
  FsWitness witness(root);
  witness.record(env);
  const std::string script =
      "rm -r '" + (root / "old").string() + "' && echo marker && echo late > '" + (root / "late").string() + "'";
  const auto run = run_command({"/bin/sh", "-c", script});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  auto cut = witness.cut("marker");
  EXPECT_TRUE(cut.found);
  EXPECT_EQ(read_file(root / "old/kept.bin"), "old bytes");
  EXPECT_FALSE(fs::exists(root / "late"));
}

}  // namespace
