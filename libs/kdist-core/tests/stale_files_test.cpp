// The stale files of an install folder: listed with their hashes, cleaned
// before the downloads, and the copies kept for moving removed at the end.

#include "update/stale_files.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kdist-core/crypto.hpp"
#include "runtime/runtime.hpp"
#include "test-support/temp_env.hpp"
#include "tree_fixture.hpp"

namespace {

namespace crypto = kdist_core::crypto;
namespace update = kdist_core::update;
using kdist_core::Digest;
using kdist_core::DistError;
using update::StaleFile;

// Serves two purposes: the true hash of a file written with this text, and a plain distinct digest
// for entries whose file content does not matter.
Digest digest_of(std::string_view text) { return crypto::hash_blob(tree_fixture::bytes_of(text)); }

// The vectors keep the order of the calls, so a test can compare it with the order of the list it
// passed in. There is no lock here: the callbacks must not run at the same time.
struct CleaningRecorder : update::ProgressSink {
  void on_stage(const update::Phase& p) override { stages.push_back(p); }
  void on_file_cleaned(std::string_view path) override { cleaned.emplace_back(path); }
  std::vector<update::Phase> stages;
  std::vector<std::string> cleaned;
};

// Keeps the order of `files`; a test that does not care about order has to sort the result itself.
std::vector<std::string> paths_in(const std::vector<StaleFile>& files) {
  std::vector<std::string> out;
  out.reserve(files.size());
  for (const auto& f : files) out.push_back(f.path);
  return out;
}

using Paths = std::vector<std::string>;

// The widths take seven files one at a time, in uneven groups of three, and with far more room
// than there are files. The list must come out the same for each.
TEST(ListStaleFiles, GivesEveryUnlistedFileWithItsHashWhateverTheWidth) {
  test_support::TempDir root;
  tree_fixture::write_file(root / "keep.bin", "wanted");
  // This file and the `.kxpart` one below are not in the wanted list passed to the call either,
  // yet neither may be listed as stale: `unlisted` holds only the `old/` files.
  tree_fixture::write_file(root / ".kxsync", "{}");
  tree_fixture::write_file(root / "x.kxpart", "part");
  Paths unlisted;
  // Single digits make the order of creation also the sorted order, "old/0.bin" to "old/6.bin", so
  // `unlisted` can be compared with the sorted result as it is.
  for (int i = 0; i < 7; ++i) {
    unlisted.push_back("old/" + std::to_string(i) + ".bin");
    tree_fixture::write_file(root / unlisted.back(), "content " + std::to_string(i));
  }
  runtime::Runtime rt{2};
  for (const std::size_t width : std::initializer_list<std::size_t>{1, 3, 64}) {
    auto stale = rt.block_on(update::list_stale_files(rt, root.path(), {"keep.bin"}, width));
    auto paths = paths_in(stale);
    // The order of the listing is not part of what is checked, so it is sorted before the
    // comparison.
    std::sort(paths.begin(), paths.end());
    EXPECT_EQ(paths, unlisted) << width;
    for (const auto& f : stale) {
      ASSERT_TRUE(f.hash) << f.path;
      // Each file has its own content, so a hash attached to the wrong path would show up here.
      EXPECT_EQ(*f.hash, digest_of(tree_fixture::read_text(root / f.path))) << f.path;
    }
  }
  // An install folder that does not exist has no stale files; it is not an error.
  EXPECT_TRUE(rt.block_on(update::list_stale_files(rt, root / "missing", {}, 4)).empty());
}

TEST(CleanStaleFiles, KeepsWantedContentRemovesTheRestAndReportsEveryFile) {
  test_support::TempDir root;
  tree_fixture::write_file(root / "twin/a.bin", "wanted");
  tree_fixture::write_file(root / "twin/b.bin", "wanted");
  tree_fixture::write_file(root / "junk/deep/unwanted.txt", "unwanted");
  tree_fixture::write_file(root / "unread.bin", "wanted");
  // `gone.bin` is never written to disk, though its digest is a wanted one. The twins share a
  // digest and stand apart in the list, so the result also shows that the order is kept.
  const std::vector<StaleFile> stale = {{"gone.bin", digest_of("wanted")},
                                        {"twin/a.bin", digest_of("wanted")},
                                        {"junk/deep/unwanted.txt", digest_of("unwanted")},
                                        {"unread.bin", std::nullopt},
                                        {"twin/b.bin", digest_of("wanted")}};
  CleaningRecorder sink;
  // No listed file has the content "other": a wanted digest without a match changes nothing.
  auto kept = update::clean_stale_files(root.path(), stale, {digest_of("wanted"), digest_of("other")}, sink);
  ASSERT_TRUE(kept) << kept.error().message();
  // Both twins are kept, not one per digest, while the absent `gone.bin` is left out even though
  // its digest is wanted.
  EXPECT_EQ(paths_in(*kept), (Paths{"twin/a.bin", "twin/b.bin"}));
  // The stage counts all five entries of the list, including the absent file and the two that are
  // kept.
  EXPECT_EQ(sink.stages, std::vector{update::Phase::cleaning(5)});
  // Each entry is reported once and in list order, whether it was removed, kept or already absent.
  EXPECT_EQ(sink.cleaned, paths_in(stale));
  EXPECT_TRUE(std::filesystem::exists(root / "twin/a.bin"));
  EXPECT_TRUE(std::filesystem::exists(root / "twin/b.bin"));
  EXPECT_FALSE(std::filesystem::exists(root / "unread.bin"));  // no hash: not kept
  EXPECT_FALSE(std::filesystem::exists(root / "junk"));        // emptied folders go too
}

TEST(CleanStaleFiles, AFileThatCannotBeRemovedIsIo) {
  test_support::TempDir root;
  // Listed as a file, now a folder with something in it.
  tree_fixture::write_file(root / "was-a-file/inside.txt", "x");
  tree_fixture::write_file(root / "later.txt", "y");
  CleaningRecorder sink;
  // Neither entry has a hash and nothing is wanted, so both are due for removal; the folder comes
  // first and its removal fails because it is not empty.
  auto kept =
      update::clean_stale_files(root.path(), {{"was-a-file", std::nullopt}, {"later.txt", std::nullopt}}, {}, sink);
  ASSERT_FALSE(kept);
  EXPECT_EQ(kept.error().kind(), DistError::Kind::Io);
  // The first failure ends the pass: the failed entry is not reported as cleaned, and `later.txt`
  // after it is never reached.
  EXPECT_TRUE(sink.cleaned.empty());
  EXPECT_TRUE(std::filesystem::exists(root / "later.txt"));
}

TEST(RemoveUnmovedSources, RemovesEveryKeptCopyNoTaskMoved) {
  test_support::TempDir root;
  for (const char* p : {"old/a.bin", "old/b.bin", "other/c.bin"}) tree_fixture::write_file(root / p, "copy");
  // The digests are made up and do not match the "copy" on disk, so the grouping below follows the
  // listed digests alone. `old/a.bin` and `old/b.bin` count as the same content, and `gone.bin`
  // has no file at all.
  const std::vector<StaleFile> kept = {{"old/a.bin", digest_of("one")},
                                       {"old/b.bin", digest_of("one")},
                                       {"other/c.bin", digest_of("two")},
                                       {"gone.bin", digest_of("three")}};
  auto sources = update::moved_sources(kept);
  // The first copy of each content is offered.
  EXPECT_EQ(sources->by_hash,
            (std::map<Digest, std::string>{
                {digest_of("one"), "old/a.bin"}, {digest_of("two"), "other/c.bin"}, {digest_of("three"), "gone.bin"}}));
  // A file task takes the first copy.
  std::filesystem::rename(root / "old/a.bin", root / "new.bin");
  // The entry in `moved` has to go with the rename: it tells the sweep that this path was taken by
  // a task.
  sources->moved.insert("old/a.bin");

  // `old/b.bin` was never offered in `by_hash`, yet it must go too, which is why the sweep gets
  // the whole `kept` list. The missing `gone.bin` does not make it fail.
  auto swept = update::remove_unmoved_sources(root.path(), kept, *sources);
  ASSERT_TRUE(swept) << swept.error().message();
  EXPECT_TRUE(std::filesystem::exists(root / "new.bin"));
  // The folder goes once `old/b.bin`, the last file in it, is removed.
  EXPECT_FALSE(std::filesystem::exists(root / "old"));
  EXPECT_FALSE(std::filesystem::exists(root / "other"));

  tree_fixture::write_file(root / "stuck/inside.txt", "x");
  // "stuck" is not in `moved`, so its removal is attempted, and a folder with content refuses it.
  auto refused = update::remove_unmoved_sources(root.path(), {{"stuck", digest_of("one")}}, *sources);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), DistError::Kind::Io);
}

}  // namespace
