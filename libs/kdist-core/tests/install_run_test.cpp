// The update run and its file tasks against the loopback CDN: fresh
// installs, up-to-date trees, moved stale copies, quarantine, pause and
// resume, and the manifest checks before anything changes.

#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "kdist-core/cdn/client.hpp"
#include "kdist-core/update/file_task.hpp"
#include "kdist-core/update/hash_file.hpp"
#include "kdist-core/update/updater.hpp"
#include "runtime/clock.hpp"
#include "runtime/runtime.hpp"
#include "test-support/command.hpp"
#include "test-support/fake_cdn.hpp"
#include "test-support/publisher.hpp"
#include "test-support/seal.hpp"
#include "test-support/temp_env.hpp"
#include "tree_fixture.hpp"

namespace {

using namespace std::chrono_literals;
using namespace kdist_core;
using test_support::Bytes;
using test_support::FakeCdn;
using update::ChunkSource;
using update::SkipReason;

// Counts what the run reports; optionally pauses at the first chunk.
class Recorder : public update::ProgressSink {
 public:
  // The hook runs before the lock is taken, so it may look at the recorder itself without a
  // deadlock, and before the stage is recorded.
  void on_stage(const update::Phase& p) override {
    if (p.kind == update::Phase::Kind::Finalizing && at_finalizing) at_finalizing();
    std::lock_guard l(m);
    stages.push_back(p.kind);
  }
  // The chunk is counted first and the lock released before the pause is set. Each later chunk
  // sets the pause again, so a rerun after resume() needs a recorder without the flag.
  void on_chunk(std::string_view, std::uint64_t, ChunkSource s) override {
    {
      std::lock_guard l(m);
      ++chunks[s];
    }
    if (pause_at_chunk) pause_at_chunk->pause();
  }
  // Keyed by path, so a second report for the same file replaces the first: the map's size counts
  // files, not reports.
  void on_file_skipped(std::string_view path, SkipReason r, std::uint64_t) override {
    std::lock_guard l(m);
    skipped[std::string(path)] = r;
  }
  void on_file_quarantined(std::string_view path, std::string_view error) override {
    std::lock_guard l(m);
    quarantined[std::string(path)] = std::string(error);
  }
  void on_file_completed(std::string_view) override { ++completed; }
  void on_file_patched(std::string_view path, std::uint64_t, std::uint64_t) override {
    std::lock_guard l(m);
    patched.insert(std::string(path));
  }

  // Guards the containers below while the run reports. The tests read them without it, once run()
  // has returned.
  std::mutex m;
  std::vector<update::Phase::Kind> stages;
  std::map<ChunkSource, int> chunks;
  std::map<std::string, SkipReason> skipped;
  std::map<std::string, std::string> quarantined;
  std::set<std::string> patched;
  std::atomic<int> completed{0};
  std::optional<update::PauseFlag> pause_at_chunk;
  std::function<void()> at_finalizing;
};

// Files under `folder` that are deleted but still open in this process.
std::size_t held_deleted_files(const std::filesystem::path& folder) {
  // Linux appends " (deleted)" to the link of a descriptor whose file has lost its name. The slash
  // after the folder keeps out a sibling whose name merely starts the same, and a link that cannot
  // be read, such as one closed meanwhile, is not counted.
  std::size_t n = 0;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
    const auto target = std::filesystem::read_symlink(e.path(), ec).string();
    n += !ec && target.starts_with(folder.string() + "/") && target.ends_with(" (deleted)");
  }
  return n;
}

// Gives each test its own runtime, CDN, folder and pause flag. Members are destroyed in reverse
// order, so the client goes before the folder, the fake CDN, the clock and the runtime; keep it
// declared last.
class InstallRun : public ::testing::Test {
 public:
  InstallRun() {
    auto c = cdn::CdnClient::create(rt, fake.base_url(), kChunk, std::string(cdn::kUserAgent));
    EXPECT_TRUE(c);
    // The client sleeps on the manual clock, so a back-off between retries lasts only until run()
    // moves that clock on, not for its real length.
    client = std::make_shared<cdn::CdnClient>(std::move(*c).with_clock(clock));
  }

  // Runs the update while moving the injected clock on whenever it sleeps
  // (back-off between retries).
  std::expected<void, DistError> run(std::vector<update::DepotWork> depots,
                                     std::shared_ptr<Recorder> sink = std::make_shared<Recorder>()) {
    auto updater = update::Updater(root, Platform::Linux).with_pause_flag(pause).with_progress(sink);
    auto done = std::make_shared<std::atomic<bool>>(false);
    auto out = std::make_shared<std::optional<std::expected<void, DistError>>>();
    // All that the coroutine needs comes in as parameters, which are kept in its frame. Captures
    // would live in the lambda object, a temporary that may be gone when the coroutine resumes.
    rt.spawn([](update::Updater u, std::vector<update::DepotWork> d, std::shared_ptr<const cdn::CdnClient> cl,
                decltype(out) o, decltype(done) dn) -> boost::asio::awaitable<void> {
      auto task = u.update(std::move(d), cl);
      auto r = co_await std::move(task);
      // The result is stored before the flag is raised. The waiting thread reads the result only
      // after it sees the flag, so it finds it complete.
      o->emplace(std::move(r));
      dn->store(true);
    }(std::move(updater), std::move(depots), client, out, done));
    // Time is moved on only while something sleeps on the clock, 10 ms at a turn. Otherwise the
    // thread waits briefly in real time, so that it neither spins nor runs the clock ahead of the
    // work.
    while (!done->load()) {
      if (clock.sleepers() > 0) {
        clock.advance(10ms);
      } else {
        std::this_thread::sleep_for(200us);
      }
    }
    return std::move(**out);
  }

  // Hashes the file on the disk and compares it with the manifest's root hash. A file that is
  // missing or cannot be read counts as no match.
  bool matches(const manifest::FileEntry& f) {
    auto h = update::hash_file_at(root / f.path);
    return h && *h == f.root_hash.digest();
  }

  // The client and the depots of these tests use the same chunk size, so file sizes written as
  // multiples of it give the chunk counts the tests expect.
  static constexpr std::uint32_t kChunk = 65'536;
  runtime::Runtime rt{4};
  runtime::ManualClock clock;
  FakeCdn fake;
  test_support::TempDir dir;
  std::filesystem::path root = dir / "game" / "inner";  // parents are created too
  update::PauseFlag pause;
  std::shared_ptr<cdn::CdnClient> client;
};

TEST_F(InstallRun, FreshInstallThenSecondRunSkipsEverythingWithoutRequests) {
  auto d = test_support::make_depot("d1", kChunk, 1);
  d.add(fake, "bin/game.bin", tree_fixture::random_bytes(5uz * kChunk + 123, 1));
  d.add(fake, "data/a/exact.pak", tree_fixture::random_bytes(2uz * kChunk, 2));
  d.add(fake, "empty.txt", {});
  d.add(fake, "small.cfg", tree_fixture::random_bytes(10, 3));
  d.add(fake, "mac-only.dylib", tree_fixture::random_bytes(100, 4)).platforms = {Platform::Mac};
  auto d2 = test_support::make_depot("d2", kChunk, 2);
  d2.add(fake, "second/depot.dat", tree_fixture::random_bytes(kChunk + 1, 5));

  auto sink = std::make_shared<Recorder>();
  auto first = run({d.work(), d2.work()}, sink);
  ASSERT_TRUE(first) << first.error().message();
  for (const auto& f : d.manifest.files) {
    if (f.path == "mac-only.dylib") {
      EXPECT_FALSE(std::filesystem::exists(root / f.path));
    } else {
      EXPECT_TRUE(matches(f)) << f.path;
    }
  }
  EXPECT_TRUE(matches(d2.manifest.files[0]));
  // By file: game.bin is 5 chunks and 123 bytes, so 6; exact.pak is 2; small.cfg is 1; depot.dat
  // is one byte over a chunk, so 2. The empty file has none, and the one for another platform is
  // not fetched.
  EXPECT_EQ(sink->chunks[ChunkSource::Downloaded], 6 + 2 + 1 + 2);
  // Four files of the first depot and one of the second. The empty file is completed like the
  // others although it has no chunks.
  EXPECT_EQ(sink->completed.load(), 5);
  using K = update::Phase::Kind;
  EXPECT_EQ(sink->stages, (std::vector<K>{K::Cleaning, K::Downloading, K::Finalizing}));

  // The count is taken between the runs. If it has not moved after the second, that run found the
  // files up to date from what is on the disk alone.
  const auto requests = fake.requests();
  auto again = std::make_shared<Recorder>();
  auto second = run({d.work(), d2.work()}, again);
  ASSERT_TRUE(second) << second.error().message();
  EXPECT_EQ(fake.requests(), requests);
  EXPECT_EQ(again->skipped.size(), 5u);
  for (const auto& [path, reason] : again->skipped) EXPECT_EQ(reason, SkipReason::UpToDate) << path;
  EXPECT_EQ(again->completed.load(), 0);
  EXPECT_EQ(again->stages, (std::vector<K>{K::Cleaning, K::Downloading, K::Finalizing}));
}

TEST_F(InstallRun, StaleCopyIsMovedNotDownloadedAndOtherStaleFilesGo) {
  auto d = test_support::make_depot("d1", kChunk, 1);
  const Bytes content = tree_fixture::random_bytes(3uz * kChunk, 7);
  d.add(fake, "new/place.bin", content);
  d.add(fake, "twin.bin", content);  // same content: one copy to move, one download
  // Neither this path nor the junk one is in the manifest, so both are stale. This one holds the
  // content of two wanted files.
  tree_fixture::write_file(root / "old/deep/place.bin", content);
  tree_fixture::write_file(root / "junk/unwanted.txt", tree_fixture::random_bytes(50, 8));

  auto sink = std::make_shared<Recorder>();
  auto r = run({d.work()}, sink);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_TRUE(matches(d.manifest.files[0]));
  EXPECT_TRUE(matches(d.manifest.files[1]));
  // One of the two took the stale copy; the other fetched its chunks.
  int moved = 0;
  // Which of the two files takes the copy is left open; the test asks only that exactly one does.
  for (const auto& [path, reason] : sink->skipped) moved += reason == SkipReason::Moved;
  EXPECT_EQ(moved, 1);
  // Three chunks are one file's worth: the moved file fetched nothing, and its twin fetched all of
  // its own.
  EXPECT_EQ(sink->chunks[ChunkSource::Downloaded], 3);
  EXPECT_FALSE(std::filesystem::exists(root / "old/deep/place.bin"));
  EXPECT_FALSE(std::filesystem::exists(root / "junk"));  // emptied by the cleaning
}

TEST_F(InstallRun, EveryStaleCopyOfAWantedFileGoesWhenOneIsMoved) {
  auto d = test_support::make_depot("d1", kChunk, 1);
  const Bytes content = tree_fixture::random_bytes(2uz * kChunk, 11);
  d.add(fake, "new.bin", content);
  // Two stale copies and one wanted file: one copy is moved into place, and the other has to be
  // removed, or the old folder would remain.
  tree_fixture::write_file(root / "old/a.bin", content);
  tree_fixture::write_file(root / "old/b.bin", content);

  auto sink = std::make_shared<Recorder>();
  auto r = run({d.work()}, sink);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_TRUE(matches(d.manifest.files[0]));
  EXPECT_EQ(sink->skipped["new.bin"], SkipReason::Moved);
  EXPECT_EQ(sink->chunks[ChunkSource::Downloaded], 0);
  EXPECT_FALSE(std::filesystem::exists(root / "old"));
}

TEST_F(InstallRun, TwoCorruptChunksQuarantineTheirFilesAndTheRestInstalls) {
  auto d = test_support::make_depot("d1", kChunk, 1);
  for (int i = 0; i < 6; ++i) {
    // Each file has its own seed and so its own chunks, which keeps the damage to one chunk from
    // touching a second file.
    d.add(fake, "f" + std::to_string(i) + ".bin", tree_fixture::random_bytes(3uz * kChunk, 20 + i));
  }
  // The second chunk of f1 and the third of f4 are damaged on the CDN.
  for (auto [file, chunk] : {std::pair{1, 1}, std::pair{4, 2}}) {
    // The damaged bytes are stored under the hash of the good chunk, so the request succeeds and
    // the fault shows only when the chunk is decrypted.
    const auto& h = d.manifest.files[file].chunks[chunk].digest();
    fake.put_chunk("d1", crypto::hash_text(h), std::string(300, 'x'));
  }
  auto sink = std::make_shared<Recorder>();
  auto r = run({d.work()}, sink);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), DistError::Kind::Quarantined);
  EXPECT_EQ(r.error().message(), "2 file(s) quarantined due to persistent download failures");
  ASSERT_EQ(sink->quarantined.size(), 2u);
  EXPECT_EQ(sink->quarantined["f1.bin"], "decryption failed");
  EXPECT_EQ(sink->quarantined["f4.bin"], "decryption failed");
  // The error carries the quarantined files themselves as well as their number in the message, so
  // a caller can tell which to try again.
  const auto* q = r.error().get<DistError::Quarantined>();
  ASSERT_TRUE(q);
  EXPECT_EQ(q->files.size(), 2u);
  // The four untouched files must be complete although the run as a whole returns an error.
  for (int i : {0, 2, 3, 5}) EXPECT_TRUE(matches(d.manifest.files[i])) << i;
  EXPECT_FALSE(std::filesystem::exists(root / "f1.bin"));
}

TEST_F(InstallRun, PauseEndsPausedAndTheRerunContinuesFromCachedChunks) {
  auto d = test_support::make_depot("d1", kChunk, 1);
  d.add(fake, "big.bin", tree_fixture::random_bytes(24uz * kChunk, 9));
  // Later chunks answer slowly, so the pause lands mid-file.
  for (std::size_t i = 4; i < 24; ++i) {
    FakeCdn::Reply slow;
    slow.stall = 300ms;
    fake.always(FakeCdn::chunk_path("d1", crypto::hash_text(d.manifest.files[0].chunks[i].digest())), slow);
  }
  auto sink = std::make_shared<Recorder>();
  // The copy shares its state with the fixture's flag, which the updater was given, so a pause set
  // from the recorder reaches the run.
  sink->pause_at_chunk = pause;
  auto r = run({d.work()}, sink);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), DistError::Kind::Paused);
  EXPECT_FALSE(std::filesystem::exists(root / "big.bin"));
  // The part file stays after a pause, because the chunks already in it are what the next run
  // continues from. The final name is not there until the file is complete.
  EXPECT_TRUE(std::filesystem::exists(root / "big.bin.kxpart"));

  // The flag stays set after the run has ended. Without this the second run would end paused as
  // well.
  pause.resume();
  const auto first_chunk = FakeCdn::chunk_path("d1", crypto::hash_text(d.manifest.files[0].chunks[0].digest()));
  auto again = std::make_shared<Recorder>();
  auto r2 = run({d.work()}, again);
  ASSERT_TRUE(r2) << r2.error().message();
  EXPECT_TRUE(matches(d.manifest.files[0]));
  // How many chunks were written before the pause depends on timing, so only a lower bound is
  // checked. Cached and downloaded chunks together must still make up all 24.
  EXPECT_GE(again->chunks[ChunkSource::Cached], 1);
  EXPECT_EQ(again->chunks[ChunkSource::Cached] + again->chunks[ChunkSource::Downloaded], 24);
  EXPECT_EQ(fake.hits(first_chunk), 1u);  // not fetched twice
  EXPECT_FALSE(std::filesystem::exists(root / "big.bin.kxpart"));
}

TEST_F(InstallRun, ASlowChunkDoesNotHoldUpTheLaterFetchesOfItsFile) {
  auto d = test_support::make_depot("d1", kChunk, 1);
  d.add(fake, "big.bin", tree_fixture::random_bytes(24uz * kChunk, 11));
  const auto& chunks = d.manifest.files[0].chunks;
  const auto path_of = [&](std::size_t i) { return FakeCdn::chunk_path("d1", crypto::hash_text(chunks[i].digest())); };
  // The first chunk past the file's share of fetches.
  const auto past_share = path_of(update::kChunksInFlightPerFile);
  // The first chunk is answered once that one has been asked for, or after a
  // long wait, so that a road that holds the file's fetches behind its first
  // chunk still ends.
  auto asked_first = std::make_shared<std::atomic<bool>>(false);
  FakeCdn::Reply held;
  // Polls for at most 3000 turns of 10 ms, about 30 seconds. The captures are copies, apart from
  // the fixture, so the hook does not depend on locals of the test.
  held.before_answer = [this, past_share, asked_first] {
    for (int i = 0; i < 3000 && fake.hits(past_share) == 0; ++i) std::this_thread::sleep_for(10ms);
    // What is stored is whether the later chunk was really asked for, not that the wait ended, so
    // running out of time shows as a failure.
    asked_first->store(fake.hits(past_share) > 0);
  };
  fake.script(path_of(0), {held});

  auto sink = std::make_shared<Recorder>();
  auto r = run({d.work()}, sink);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_TRUE(asked_first->load()) << "the chunks after the slow one are fetched while it is still on its way";
  EXPECT_TRUE(matches(d.manifest.files[0])) << "the chunks are folded in index order all the same";
  EXPECT_EQ(sink->chunks[ChunkSource::Downloaded], 24);
  EXPECT_EQ(sink->completed.load(), 1);
  // The held answer was waited for and used: a client that gave up on it and asked again would
  // show a second hit.
  EXPECT_EQ(fake.hits(path_of(0)), 1u);
}

TEST_F(InstallRun, ManifestChecksFailBeforeAnythingChanges) {
  tree_fixture::write_file(root / "keep.txt", tree_fixture::random_bytes(10, 1));
  // A link where a listed file goes stays too, until that file is written.
  tree_fixture::write_file(dir / "elsewhere.txt", "elsewhere");
  std::filesystem::create_symlink(dir / "elsewhere.txt", root / "linked.txt");
  // Each case builds its depots when it is run. An empty text means that the message is not
  // compared, only the kind of error.
  struct Case {
    const char* name;
    std::function<std::vector<update::DepotWork>(InstallRun&)> depots;
    DistError::Kind kind;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"too few chunks",
       [](InstallRun& t) {
         auto d = test_support::make_depot("d1", kChunk, 1);
         d.add(t.fake, "linked.txt", tree_fixture::random_bytes(5, 2));
         // The file is two chunks long, 2 * 65536 = 131072 bytes, and loses one chunk from its
         // list, hence the numbers in the message.
         d.add(t.fake, "a.bin", tree_fixture::random_bytes(2uz * kChunk, 1)).chunks.pop_back();
         return std::vector{d.work()};
       },
       DistError::Kind::ManifestParse, "manifest parse: a.bin: 1 chunks do not cover 131072 bytes"},
      {"chunk size zero",
       [](InstallRun& t) {
         auto d = test_support::make_depot("d1", kChunk, 1);
         d.add(t.fake, "z.bin", {});
         // Set after the file is added. No chunks for no bytes would pass a plain count, so this
         // case shows that a chunk size of zero is refused even for an empty file.
         d.manifest.chunk_size = 0;
         return std::vector{d.work()};
       },
       DistError::Kind::ManifestParse, "manifest parse: z.bin: 0 chunks do not cover 0 bytes"},
      {"path in two depots",
       [](InstallRun& t) {
         auto a = test_support::make_depot("da", kChunk, 1);
         auto b = test_support::make_depot("db", kChunk, 2);
         a.add(t.fake, "shared/x.dll", tree_fixture::random_bytes(5, 1));
         // The backslash is the point: both spellings name the same file in the folder, so the two
         // depots collide although the strings differ.
         b.add(t.fake, "shared\\x.dll", tree_fixture::random_bytes(6, 2));
         return std::vector{a.work(), b.work()};
       },
       DistError::Kind::FilePathCollision, ""},
      {"traversal",
       [](InstallRun& t) {
         auto d = test_support::make_depot("d1", kChunk, 1);
         d.add(t.fake, "../escape.bin", tree_fixture::random_bytes(5, 1));
         return std::vector{d.work()};
       },
       DistError::Kind::PathTraversal, ""},
  };
  // The cases share one folder without resetting it, so each failed run must also leave it fit for
  // the next.
  for (const auto& c : cases) {
    auto r = run(c.depots(*this));
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().kind(), c.kind) << c.name;
    if (!c.text.empty()) {
      EXPECT_EQ(r.error().message(), c.text) << c.name;
    }
    // The pointer is null for the other kinds of error, so the depots are compared in the
    // collision case alone.
    if (const auto* col = r.error().get<DistError::FilePathCollision>()) {
      EXPECT_EQ(col->depot_a, "da");
      EXPECT_EQ(col->depot_b, "db");
    }
    EXPECT_TRUE(std::filesystem::exists(root / "keep.txt")) << c.name;  // no stale removal yet
    EXPECT_TRUE(std::filesystem::is_symlink(root / "linked.txt")) << c.name;
  }
  // Counted over all the cases: the manifest is refused before a single chunk is asked for.
  EXPECT_EQ(fake.requests(), 0u);
}

TEST_F(InstallRun, UserModifiableFileIsKeptOnlyWhenAFileStandsThere) {
  auto d = test_support::make_depot("d1", kChunk, 1);
  d.add(fake, "user.cfg", tree_fixture::random_bytes(40, 1)).user_modifiable = true;
  d.add(fake, "fresh.cfg", tree_fixture::random_bytes(40, 2)).user_modifiable = true;
  d.add(fake, "linked.cfg", tree_fixture::random_bytes(40, 4)).user_modifiable = true;
  const Bytes mine = tree_fixture::random_bytes(7, 3);
  // Seven bytes where the manifest lists 40, so the file is plainly not the published one, and its
  // size alone shows later that it was kept.
  tree_fixture::write_file(root / "user.cfg", mine);
  // The user's link, to a file outside the folder: left as it is, and
  // nothing is written through it.
  const std::filesystem::path outside = dir / "outside.cfg";
  tree_fixture::write_file(outside, mine);
  std::filesystem::create_symlink(outside, root / "linked.cfg");
  auto sink = std::make_shared<Recorder>();
  auto r = run({d.work()}, sink);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(sink->skipped["user.cfg"], SkipReason::UserModified);
  EXPECT_EQ(std::filesystem::file_size(root / "user.cfg"), mine.size());
  EXPECT_TRUE(matches(d.manifest.files[1]));  // a missing one is installed
  EXPECT_EQ(sink->skipped["linked.cfg"], SkipReason::UserModified);
  // Both ends are checked: the link has not been replaced by a file, and the file it points to has
  // the same bytes as before.
  EXPECT_TRUE(std::filesystem::is_symlink(root / "linked.cfg"));
  EXPECT_EQ(tree_fixture::read_bytes(outside), mine);
}

// An rdiff delta from `base` to `target`, made by the standard tool.
TEST_F(InstallRun, PatchReuseAndFallbackToChunks) {
  auto d = test_support::make_depot("d1", kChunk, 1);
  crypto::Key patch_kek{};
  patch_kek.fill(0x5a);
  manifest::PatchManifest pm;

  // app.bin: the installed copy is the patch's base.
  const Bytes old_app = tree_fixture::random_bytes(4uz * kChunk, 1);
  Bytes new_app = old_app;
  // Changes a byte every 9001, so each 65536-byte chunk has at least seven changes and none can be
  // reused from the old copy. The file can come only by the patch or by downloading all of its
  // chunks.
  for (std::size_t i = 100; i < new_app.size(); i += 9001) new_app[i] ^= 0x40;
  d.add(fake, "app.bin", new_app);
  tree_fixture::write_file(root / "app.bin", old_app);
  const Bytes delta = tree_fixture::rdiff_delta(dir.path(), old_app, new_app);
  manifest::PatchEntry pe;
  pe.path = "app.bin";
  pe.from_hash = crypto::Multihash(crypto::hash_blob(old_app));
  pe.to_hash = crypto::Multihash(crypto::hash_blob(new_app));
  pe.delta_hash = crypto::Multihash(crypto::hash_blob(delta));
  pe.delta_size = delta.size();
  pe.stored_size = 1234;
  const auto h = pe.delta_hash.digest();
  // The delta is compressed first and then sealed with a key made from the patch key and the
  // delta's hash. It is served under that same hash.
  fake.put_delta(
      "d1", crypto::hash_text(h),
      test_support::text_of(test_support::seal(crypto::content_key(patch_kek, h), h, test_support::zstd(delta))));
  pm.patches.push_back(pe);

  // gone.bin: its delta is missing on the CDN, so the file comes by chunks.
  const Bytes old_gone = tree_fixture::random_bytes(2uz * kChunk, 2);
  const Bytes new_gone = tree_fixture::random_bytes(2uz * kChunk, 3);
  d.add(fake, "gone.bin", new_gone);
  tree_fixture::write_file(root / "gone.bin", old_gone);
  // Starts from the good entry and replaces the path and the hashes. The delta hash is that of the
  // new file's content, under which no delta was stored, so fetching it fails.
  manifest::PatchEntry missing = pe;
  missing.path = "gone.bin";
  missing.from_hash = crypto::Multihash(crypto::hash_blob(old_gone));
  missing.to_hash = crypto::Multihash(crypto::hash_blob(new_gone));
  missing.delta_hash = crypto::Multihash(crypto::hash_blob(new_gone));
  pm.patches.push_back(missing);

  // res.bin: chunks 0 and 2 of the installed copy are right already.
  const Bytes res = tree_fixture::random_bytes(3uz * kChunk, 4);
  d.add(fake, "res.bin", res);
  Bytes damaged = res;
  // Byte kChunk + 5 lies in chunk 1, so one flipped bit spoils that chunk and leaves its two
  // neighbours usable.
  damaged[kChunk + 5] ^= 1;
  tree_fixture::write_file(root / "res.bin", damaged);

  auto work = d.work();
  work.patch_manifest = pm;
  work.patch_kek = patch_kek;
  auto sink = std::make_shared<Recorder>();
  // The three replaced files are freed only after the run: freeing waits
  // for the disk, and nothing of the run should wait behind it.
  std::size_t held_at_end = 0;
  // The hook counts while the run is still going on, as it enters its last stage. A count taken
  // after run() returned could miss files already closed.
  sink->at_finalizing = [&] { held_at_end = held_deleted_files(root); };
  auto r = run({work}, sink);
  ASSERT_TRUE(r) << r.error().message();
  // One for each replaced file: app.bin by its patch, gone.bin by its chunks and res.bin by a mix
  // of reused and fetched ones. Their old contents have no name any more but are still open.
  EXPECT_EQ(held_at_end, 3u);
  // The closing goes on after the run has returned, so the test polls for it, for up to ten
  // seconds, rather than expect it at once.
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (held_deleted_files(root) > 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
  EXPECT_EQ(held_deleted_files(root), 0u);
  for (const auto& f : d.manifest.files) EXPECT_TRUE(matches(f)) << f.path;
  EXPECT_EQ(sink->patched, (std::set<std::string>{"app.bin"}));
  EXPECT_EQ(sink->chunks[ChunkSource::Reused], 2);
  EXPECT_EQ(sink->chunks[ChunkSource::Downloaded], 1 + 2);  // res.bin's middle chunk, gone.bin
  // The first file is app.bin. Not one request for its chunks shows that the patch alone produced
  // it.
  for (const auto& c : d.manifest.files[0].chunks) {
    EXPECT_EQ(fake.hits(FakeCdn::chunk_path("d1", crypto::hash_text(c.digest()))), 0u);
  }
}

// Whatever stands at the name of a file the run writes (a part file on
// either road, the update mark) is replaced by a file of the run's own: the
// files it pointed at keep their bytes, and no link is left in the tree.
TEST_F(InstallRun, NothingIsWrittenThroughWhatStandsAtAPartFileName) {
  auto d = test_support::make_depot("d1", kChunk, 1);
  // Two files, so that both roads write a part file: this one is built from chunks, and the next
  // from a delta against its installed copy.
  const Bytes chunked = tree_fixture::random_bytes(3uz * kChunk + 7, 11);
  d.add(fake, "chunked.bin", chunked);
  const Bytes old_patched = tree_fixture::random_bytes(4uz * kChunk, 12);
  Bytes patched = old_patched;
  for (std::size_t i = 50; i < patched.size(); i += 7001) patched[i] ^= 0x21;
  d.add(fake, "patched.bin", patched);
  crypto::Key patch_kek{};
  patch_kek.fill(0x3c);
  const Bytes delta = tree_fixture::rdiff_delta(dir.path(), old_patched, patched);
  manifest::PatchEntry pe;
  pe.path = "patched.bin";
  pe.from_hash = crypto::Multihash(crypto::hash_blob(old_patched));
  pe.to_hash = crypto::Multihash(crypto::hash_blob(patched));
  pe.delta_hash = crypto::Multihash(crypto::hash_blob(delta));
  pe.delta_size = delta.size();
  const auto h = pe.delta_hash.digest();
  fake.put_delta(
      "d1", crypto::hash_text(h),
      test_support::text_of(test_support::seal(crypto::content_key(patch_kek, h), h, test_support::zstd(delta))));
  auto work = d.work();
  work.patch_manifest.emplace().patches.push_back(pe);
  work.patch_kek = patch_kek;

  const std::filesystem::path planted[] = {root / "chunked.bin.kxpart", root / "patched.bin.kxpart",
                                           root / ".kxsync.updating"};
  const struct {
    const char* what;
    std::function<void(const std::filesystem::path& outside, const std::filesystem::path& at)> plant;
  } kinds[] = {
      {"a symbolic link", [](const auto& outside, const auto& at) { std::filesystem::create_symlink(outside, at); }},
      {"a hard link", [](const auto& outside, const auto& at) { std::filesystem::create_hard_link(outside, at); }},
      {"a pipe", [](const auto&, const auto& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0644), 0); }},
  };
  for (const auto& kind : kinds) {
    SCOPED_TRACE(kind.what);
    std::filesystem::remove_all(root);
    // The previous round replaced this file with the new version. The old one has to be back, or
    // there would be no base for the patch and its part file would not be written.
    tree_fixture::write_file(root / "patched.bin", old_patched);
    std::vector<std::filesystem::path> outside;
    for (const auto& at : planted) {
      // Kept beside the install folder, not in it, so that the cleaning of stale files cannot be
      // what changes or removes it.
      outside.push_back(dir / ("outside-" + at.filename().string()));
      tree_fixture::write_file(outside.back(), "not the game's");
      kind.plant(outside.back(), at);
    }
    auto sink = std::make_shared<Recorder>();
    auto r = run({work}, sink);
    ASSERT_TRUE(r) << r.error().message();
    // Makes sure that the patch road was really taken. Had the run fallen back to chunks, the test
    // would say nothing about the patch's part file.
    EXPECT_EQ(sink->patched, (std::set<std::string>{"patched.bin"}));
    for (const auto& f : d.manifest.files) EXPECT_TRUE(matches(f)) << f.path;
    for (const auto& o : outside) {
      EXPECT_TRUE(tree_fixture::read_text(o) == "not the game's") << o;
      // Clearing the folder at the start of a round drops the links of the round before, so a
      // count above one means that the hard link planted in this round is still there.
      EXPECT_EQ(std::filesystem::hard_link_count(o), 1u) << o;
    }
    // The manifest has no folders, so every entry must be a regular file with a single name. This
    // also covers an update mark, should one remain.
    for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
      ASSERT_TRUE(!e.is_symlink() && e.is_regular_file()) << e.path();
      EXPECT_EQ(e.hard_link_count(), 1u) << e.path();
    }
  }
}

// Records patch progress only.
class PatchProgress : public update::ProgressSink {
 public:
  void on_patch_progress(std::string_view, std::uint64_t written, std::uint64_t total) override {
    reports.emplace_back(written, total);
  }
  std::vector<std::pair<std::uint64_t, std::uint64_t>> reports;
};

TEST(ApplyPatchBlocking, WritesInPiecesReportsFirstAndLastAndHonoursPause) {
  test_support::TempDir dir;
  const Bytes base = tree_fixture::random_bytes(5 << 20, 1);
  Bytes target = base;
  // Flips bits in one byte of every 65537 and keeps the length, so the target differs from the
  // base throughout but is still mostly copied from it.
  for (std::size_t i = 0; i < target.size(); i += 65'537) target[i] ^= 0x11;
  const Bytes delta = tree_fixture::rdiff_delta(dir.path(), base, target);
  // Pause flag, sink and expected hash are what the three calls vary; the base, the delta and the
  // destination stay the same.
  auto job = [&](update::PauseFlag pause, std::shared_ptr<PatchProgress> sink, Digest to) {
    return update::PatchApplyJob{
        manifest::PatchAlgorithm::rsync(), base, delta, target.size(), to, "t.bin", dir / "t.bin", pause, sink};
  };
  auto sink = std::make_shared<PatchProgress>();
  ASSERT_TRUE(update::apply_patch_blocking(job({}, sink, crypto::hash_blob(target))));
  const std::string got = tree_fixture::read_text(dir / "t.bin");
  EXPECT_TRUE(Bytes(got.begin(), got.end()) == target);
  EXPECT_FALSE(std::filesystem::exists(dir / "t.bin.kxpart"));
  ASSERT_GE(sink->reports.size(), 2u);
  // The first report comes after 1 MiB of the 5 MiB, and the last has both numbers equal. How many
  // come between is not checked.
  EXPECT_EQ(sink->reports.front(), (std::pair<std::uint64_t, std::uint64_t>{1 << 20, target.size()}));
  EXPECT_EQ(sink->reports.back(), (std::pair<std::uint64_t, std::uint64_t>{target.size(), target.size()}));

  // The good output is removed so that the two failing calls below can be shown to leave no file
  // behind.
  std::filesystem::remove(dir / "t.bin");
  update::PauseFlag paused;
  paused.pause();
  auto p = update::apply_patch_blocking(job(paused, std::make_shared<PatchProgress>(), crypto::hash_blob(target)));
  ASSERT_FALSE(p);
  EXPECT_EQ(p.error().kind(), DistError::Kind::Paused);
  // The base's hash is given as the expected one. The delta itself is sound, so the output can be
  // built but fails the check at the end, and neither it nor the part file may stay.
  auto wrong = update::apply_patch_blocking(job({}, std::make_shared<PatchProgress>(), crypto::hash_blob(base)));
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().kind(), DistError::Kind::DeltaVerifyFailed);
  EXPECT_FALSE(std::filesystem::exists(dir / "t.bin"));
  EXPECT_FALSE(std::filesystem::exists(dir / "t.bin.kxpart"));
}

// A pause that comes while the output is being written stops the writing at
// the next piece: nothing more is written or reported, and nothing is kept.
TEST(ApplyPatchBlocking, APauseDuringWritingStopsAtTheNextPiece) {
  // Owns the flag that the job is given a copy of. The pause is set from inside the report, so it
  // falls between the first piece and the second.
  struct PauseAtFirstReport : PatchProgress {
    update::PauseFlag pause;
    void on_patch_progress(std::string_view path, std::uint64_t written, std::uint64_t total) override {
      PatchProgress::on_patch_progress(path, written, total);
      pause.pause();
    }
  };
  test_support::TempDir dir;
  const Bytes base = tree_fixture::random_bytes(5 << 20, 2);
  Bytes target = base;
  for (std::size_t i = 0; i < target.size(); i += 65'537) target[i] ^= 0x22;
  const Bytes delta = tree_fixture::rdiff_delta(dir.path(), base, target);
  auto sink = std::make_shared<PauseAtFirstReport>();
  auto r = update::apply_patch_blocking(update::PatchApplyJob{manifest::PatchAlgorithm::rsync(), base, delta,
                                                              target.size(), crypto::hash_blob(target), "t.bin",
                                                              dir / "t.bin", sink->pause, sink});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), DistError::Kind::Paused);
  // Exactly one report, for the first 1 MiB of 5. A second would mean that writing went on after
  // the pause.
  EXPECT_EQ(sink->reports, (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{1 << 20, target.size()}}));
  EXPECT_FALSE(std::filesystem::exists(dir / "t.bin"));
  // A paused patch keeps nothing, unlike a paused download, whose part file stays for the next run
  // to continue from.
  EXPECT_FALSE(std::filesystem::exists(dir / "t.bin.kxpart"));
}

// The part file holds the output's whole size on the disk from its first
// piece, whether or not it replaces a file, so the writer does not reserve
// blocks page by page.
TEST(ApplyPatchBlocking, ThePartFileHasItsWholeSizeFromTheStart) {
  struct StatAtFirstReport : PatchProgress {
    std::filesystem::path part;
    std::optional<std::uint64_t> held;
    void on_patch_progress(std::string_view path, std::uint64_t written, std::uint64_t total) override {
      PatchProgress::on_patch_progress(path, written, total);
      struct stat st{};
      // st_blocks counts units of 512 bytes whatever the file system's block size, and tells the
      // space held rather than the file's length. Only the first successful look is kept, since
      // later ones would also count pieces written since.
      if (!held && ::stat(part.c_str(), &st) == 0) held = static_cast<std::uint64_t>(st.st_blocks) * 512;
    }
  };
  test_support::TempDir dir;
  {
    const auto probe = dir / "probe";
    std::ofstream(probe).put('x');
    const int fd = ::open(probe.c_str(), O_WRONLY | O_CLOEXEC);
    // Tries the allocation on a small file first, because not every file system supports it. The
    // descriptor is closed before the skip, which returns from the test.
    const bool can = fd >= 0 && ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, 1 << 20) == 0;
    if (fd >= 0) ::close(fd);
    if (!can) GTEST_SKIP() << "the test folder's file system cannot allocate ahead";
  }
  const Bytes base = tree_fixture::random_bytes(12 << 20, 3);
  Bytes target = base;
  for (std::size_t i = 0; i < target.size(); i += 65'537) target[i] ^= 0x33;
  const Bytes delta = tree_fixture::rdiff_delta(dir.path(), base, target);
  auto sink = std::make_shared<StatAtFirstReport>();
  // The name is put together by hand as the destination plus the part suffix. If the two part
  // ways, stat finds nothing, `held` stays empty and the assertion after the call fails.
  sink->part = dir / "new.bin.kxpart";
  ASSERT_TRUE(update::apply_patch_blocking(update::PatchApplyJob{manifest::PatchAlgorithm::rsync(),
                                                                 base,
                                                                 delta,
                                                                 target.size(),
                                                                 crypto::hash_blob(target),
                                                                 "new.bin",
                                                                 dir / "new.bin",
                                                                 {},
                                                                 sink}));
  ASSERT_TRUE(sink->held);
  // At the first report only a part of the 12 MiB has been written, so holding 12 * 1048576 / 512
  // = 24576 blocks or more means that they were allocated ahead.
  EXPECT_GE(*sink->held, target.size());
  const std::string got = tree_fixture::read_text(dir / "new.bin");
  EXPECT_TRUE(Bytes(got.begin(), got.end()) == target);
}

}  // namespace
