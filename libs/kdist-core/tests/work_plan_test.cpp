// Planning an update from its depots: work items, patches and their memory
// weight, the Downloading totals and the order files are verified in.

#include "update/work_plan.hpp"

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kdist-core/crypto.hpp"
#include "test-support/temp_env.hpp"
#include "tree_fixture.hpp"

namespace {

namespace crypto = kdist_core::crypto;
namespace manifest = kdist_core::manifest;
namespace update = kdist_core::update;
using kdist_core::Platform;

// Hashes the text itself, which gives tests a distinct and repeatable hash for each name.
crypto::Multihash hash_of(const std::string& text) {
  return crypto::Multihash(crypto::hash_blob(tree_fixture::bytes_of(text)));
}

manifest::FileEntry planned_file(std::string path, std::uint64_t size, std::vector<Platform> platforms = {}) {
  manifest::FileEntry f;
  // The hash is made from the path, not from any content, so each path has its own wanted hash. It
  // has to be taken before `path` is moved from on the next line.
  f.root_hash = hash_of(path);
  f.path = std::move(path);
  f.size = size;
  // Gives chunk counts that depend on the size, for the totals to add up: 40 bytes make 11 chunks,
  // 8 make 3 and 2 make 1.
  f.chunks.resize(size / 4 + 1);
  f.platforms = std::move(platforms);
  return f;
}

// Algorithm and compression keep their defaults, which planning accepts. Tests overwrite them to
// get a patch that is turned down.
manifest::PatchEntry patch_for(std::string path, std::uint64_t delta_size) {
  manifest::PatchEntry p;
  p.path = std::move(path);
  p.delta_size = delta_size;
  return p;
}

crypto::Key key_of(std::uint8_t b) {
  crypto::Key k{};
  k.fill(b);
  return k;
}

// Turns index lists into paths so that a failed comparison is readable. The indexes must belong to
// this plan, as they are not checked.
std::vector<std::string> paths_of(const update::WorkPlan& plan, const std::vector<std::size_t>& indexes) {
  std::vector<std::string> out;
  out.reserve(indexes.size());
  for (auto i : indexes) out.push_back(plan.items[i]->entry.path);
  return out;
}

using Paths = std::vector<std::string>;

// Two depots with different keys and chunk sizes show that each item takes its settings from its
// own depot. The first depot also has a patch for `other.bin`, a file that only the second one
// holds.
TEST(PlanWork, TakesThisPlatformsFilesWithTheirDepotsKeysAndApplicablePatches) {
  update::DepotWork d1;
  d1.depot_id = "d1";
  d1.chunk_kek = key_of(1);
  d1.patch_kek = key_of(2);
  d1.manifest.chunk_size = 4;
  d1.manifest.files = {planned_file("p.bin", 40), planned_file("u.bin", 8), planned_file("z.bin", 8)};
  manifest::PatchManifest pm;
  pm.patches = {patch_for("p.bin", 1), patch_for("u.bin", 1), patch_for("z.bin", 1), patch_for("other.bin", 1),
                patch_for("p.bin", 3 << 20)};  // a later entry for one path wins
  pm.patches[1].algorithm = manifest::PatchAlgorithm::unknown(9);
  pm.patches[2].compression = manifest::Compression::unknown(7);
  // The patch manifest is copied here, so the changes to entries 1 and 2 have to be made before
  // this line.
  d1.patch_manifest = pm;
  update::DepotWork d2;
  d2.depot_id = "d2";
  d2.chunk_kek = key_of(3);
  d2.manifest.chunk_size = 8;
  d2.manifest.files = {planned_file("mac.bin", 1, {Platform::Mac}), planned_file("other.bin", 16),
                       planned_file("both.bin", 2, {Platform::Windows, Platform::Linux})};

  const auto plan = update::plan_work({d1, d2}, Platform::Linux, 4096);
  // An index list that names every item in turn, so the plan's own order is what gets compared.
  std::vector<std::size_t> all(plan.items.size());
  for (std::size_t i = 0; i < all.size(); ++i) all[i] = i;
  EXPECT_EQ(paths_of(plan, all), (Paths{"p.bin", "u.bin", "z.bin", "other.bin", "both.bin"}));
  // Three files from each depot: `mac.bin` is counted here although it is not among the five
  // items.
  EXPECT_EQ(plan.manifest_paths.size(), 6u);
  EXPECT_TRUE(plan.manifest_paths.contains("mac.bin"));  // another platform's file is still wanted
  EXPECT_TRUE(plan.wanted_hashes.contains(hash_of("mac.bin").digest()));

  const auto& p = *plan.items[0];
  ASSERT_TRUE(p.patch);
  EXPECT_EQ(p.patch->delta_size, 3u << 20);
  EXPECT_EQ(p.patch_kek, key_of(2));
  // A delta of 3 MiB plus 512 KiB of buffers rounds up to 4 permits. The earlier entry for this
  // path, with a delta of 1 byte, would weigh 1.
  EXPECT_EQ(p.weight, update::patch_weight(3 << 20, 4096));
  EXPECT_EQ(p.chunk_kek, key_of(1));
  EXPECT_EQ(p.chunk_size, 4u);
  EXPECT_FALSE(plan.items[1]->patch);  // unknown algorithm
  EXPECT_FALSE(plan.items[2]->patch);  // unknown compression
  const auto& other = *plan.items[3];
  EXPECT_FALSE(other.patch);  // the patch is another depot's
  EXPECT_EQ(other.weight, 0u);
  EXPECT_EQ(other.depot_id, "d2");
  EXPECT_EQ(other.chunk_kek, key_of(3));
  EXPECT_EQ(other.chunk_size, 8u);

  // The five items have 11 + 3 + 3 + 5 + 1 = 23 chunks and 74 bytes. `mac.bin` adds to neither
  // total.
  std::uint64_t chunks = 0;
  for (const auto& w : plan.items) chunks += w->entry.chunks.size();
  EXPECT_EQ(update::downloading_phase(plan), update::Phase::downloading(5, 40 + 8 + 8 + 16 + 2, chunks));
  EXPECT_EQ(update::downloading_phase({}), update::Phase::downloading(0, 0, 0));
}

TEST(PlanWork, BudgetAndPatchWeightInMebibytePermits) {
  struct Budget {
    std::uint64_t bytes;
    std::size_t permits;
  };
  // Bytes are rounded down to whole mebibytes, so 3.5 MiB gives 3 permits, but never below 1, so
  // even a budget of 0 leaves one permit. At the top the count stops at 268,435,455, which is 2^28
  // - 1; 2^60 bytes would otherwise be 2^40 permits.
  for (const auto& c : std::vector<Budget>{{0, 1},
                                           {(1 << 20) - 1, 1},
                                           {(7 << 20) / 2, 3},
                                           {std::uint64_t{4} << 30, 4096},
                                           {std::uint64_t{1} << 60, 268'435'455}}) {
    EXPECT_EQ(update::budget_permits(c.bytes), c.permits) << c.bytes;
  }
  // The delta and two 256 KiB buffers, rounded up, at most the budget.
  struct Weight {
    std::uint64_t delta;
    std::size_t budget;
    std::size_t weight;
  };
  // A delta of 512 KiB fills one mebibyte exactly with the buffers and weighs 1; a single byte
  // more makes it 2. A delta of 100 MiB would weigh 101 but is held to the budget of 8, so a patch
  // never asks for more permits than exist. The last case shows that huge sizes are capped as
  // well.
  for (const auto& c : std::vector<Weight>{{0, 4096, 1},
                                           {512 << 10, 4096, 1},
                                           {(512 << 10) + 1, 4096, 2},
                                           {10 << 20, 4096, 11},
                                           {std::uint64_t{100} << 20, 8, 8},
                                           {std::uint64_t{1} << 62, 4096, 4096}}) {
    EXPECT_EQ(update::patch_weight(c.delta, c.budget), c.weight) << c.delta << " in " << c.budget;
  }
}

// Verified paths are kept in a list, so a file reported twice would show up, while skips are keyed
// by path and a later report replaces an earlier one.
struct SkipRecorder : update::ProgressSink {
  void on_file_verified(std::string_view path) override { verified.emplace_back(path); }
  void on_file_skipped(std::string_view path, update::SkipReason r, std::uint64_t bytes) override {
    skipped[std::string(path)] = {r, bytes};
  }
  std::vector<std::string> verified;
  std::map<std::string, std::pair<update::SkipReason, std::uint64_t>> skipped;
};

TEST(VerificationOrder, LeavesTheUsersFilesAndSortsEachListLargestFirst) {
  test_support::TempDir root;
  update::DepotWork d;
  d.depot_id = "d";
  d.manifest.chunk_size = 4;
  d.manifest.files = {planned_file("small.bin", 5),  planned_file("mid-a.bin", 20), planned_file("big.bin", 30),
                      planned_file("mid-b.bin", 20), planned_file("pa.bin", 5),     planned_file("pb.bin", 50),
                      planned_file("mine.cfg", 9),   planned_file("dir.cfg", 7),    planned_file("absent.cfg", 3)};
  // The three .cfg files differ only in what is on disk: a regular file, a directory and nothing
  // at all.
  for (auto& f : d.manifest.files) f.user_modifiable = f.path.ends_with(".cfg");
  manifest::PatchManifest pm;
  pm.patches = {patch_for("pa.bin", 1), patch_for("pb.bin", 1)};
  d.patch_manifest = pm;
  tree_fixture::write_file(root / "mine.cfg", "the user's own");
  // A directory in the place of a file is not taken for the user's own file, so `dir.cfg` stays in
  // the list of files to verify.
  std::filesystem::create_directories(root / "dir.cfg");

  const auto plan = update::plan_work({d}, Platform::Linux, 4096);
  SkipRecorder sink;
  const auto order = update::verification_order(plan, root.path(), sink);
  // Both deltas are 1 byte, so it is the size of the file, 50 against 5, that puts `pb.bin` first.
  EXPECT_EQ(paths_of(plan, order.patched), (Paths{"pb.bin", "pa.bin"}));
  // Sizes run 30, 20, 20, 7, 5, 3. The two files of 20 bytes keep the order they have in the
  // manifest.
  EXPECT_EQ(paths_of(plan, order.plain),
            (Paths{"big.bin", "mid-a.bin", "mid-b.bin", "dir.cfg", "small.bin", "absent.cfg"}));
  EXPECT_EQ(sink.verified, Paths{"mine.cfg"});
  ASSERT_EQ(sink.skipped.size(), 1u);
  // The size reported is the 9 bytes of the manifest, not the 14 bytes that are on disk.
  EXPECT_EQ(sink.skipped["mine.cfg"], std::pair(update::SkipReason::UserModified, std::uint64_t{9}));
}

}  // namespace
