/*
 * Exercises checking an installed file against its manifest description, first as a plain function
 * that returns a verdict, then as a blocking task that acts on it. The first group builds a job
 * from known bytes, puts something right, damaged or foreign at its path, and compares the verdict
 * and the per-chunk flags, where true marks a chunk that need not be fetched. The second group
 * runs tasks built by a fixture whose sinks and flags the test shares with the task, and reads
 * them once the blocking call has returned. A current file ends in progress lines and a mode
 * change, one that needs work in an outcome sent on, and a stopped check in neither.
 */
#include "kdist-core/update/check.hpp"

#include <sys/stat.h>

#include <atomic>
#include <mutex>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "test-support/temp_env.hpp"
#include "tree_fixture.hpp"
#include <logging/capture.hpp>

namespace {

namespace fs = std::filesystem;
namespace manifest = kdist_core::manifest;
using kdist_core::Digest;
using kdist_core::blake3;
using kdist_core::update::FileCheck;
using kdist_core::update::PauseFlag;
using kdist_core::update::ProgressSink;
using kdist_core::update::SkipReason;
using kdist_core::update::StopTest;
using kdist_core::update::VerifyJob;
using kdist_core::update::VerifyOutcome;
using kdist_core::update::VerifyOutcomeSender;
using kdist_core::update::VerifyTask;
using kdist_core::update::name;
using kdist_core::update::verify_file;
using kdist_core::update::verify_file_blocking;
using Bytes = std::vector<std::uint8_t>;
using tree_fixture::random_bytes;
using tree_fixture::write_file;
using test_support::TempDir;
using Kind = FileCheck::Kind;

constexpr std::uint32_t kChunk = 13u << 17;  // 1.625 MiB: chunks span read blocks

// The job for `content` as the manifest would describe it.
VerifyJob job_for(const fs::path& full, const Bytes& content, std::uint32_t chunk_size = kChunk) {
  // With the default size, 4 MiB of content gives three hashes, over 1703936, 1703936 and 786432
  // bytes. Empty content gives none. chunk_size must not be 0 for content that has bytes, since
  // the loop advances by it.
  VerifyJob job;
  job.path = "data/file.bin";
  job.full_path = full;
  job.size = content.size();
  job.root_hash = blake3(content);
  job.chunk_size = chunk_size;
  for (std::size_t off = 0; off < content.size(); off += chunk_size) {
    const std::size_t len = std::min<std::size_t>(chunk_size, content.size() - off);
    job.chunk_hashes.push_back(blake3(std::span(content).subspan(off, len)));
  }
  return job;
}

// Lets a check run to its end; the stop tests pass a counting callback instead.
const StopTest kNever = [] { return false; };

FileCheck check(const VerifyJob& job) { return verify_file(job, kNever); }

// Whatever stands at the path other than a regular file must count as holding no usable chunk: the
// 4 MiB job has three chunks, so three false flags come back. Nothing there at all is a verdict of
// its own, Missing.
TEST(VerifyFile, MissingFolderOrLinkInThePlaceOfTheFile) {
  TempDir dir;
  const Bytes content = random_bytes(4 << 20, 1);
  const VerifyJob job = job_for(dir / "f", content);
  EXPECT_EQ(check(job).kind, Kind::Missing);

  fs::create_directory(dir / "f");
  auto as_dir = check(job);
  EXPECT_EQ(as_dir.kind, Kind::NeedsChunks);
  EXPECT_EQ(as_dir.chunk_flags, std::vector<bool>(3, false));
  // The name has to be free again before the next kind of entry can be made under it.
  fs::remove(dir / "f");

  write_file(dir / "real", content);
  // The link's target holds exactly the wanted bytes, so a check that followed the link would find
  // the content right. All flags false shows that the link itself is judged.
  fs::create_symlink(dir / "real", dir / "f");
  EXPECT_EQ(check(job).chunk_flags, std::vector<bool>(3, false));
  fs::remove(dir / "f");

  ASSERT_EQ(::mkfifo((dir / "f").c_str(), 0644), 0);  // must not wait for a writer
  EXPECT_EQ(check(job).chunk_flags, std::vector<bool>(3, false));
}

TEST(VerifyFile, ChunkByChunk) {
  TempDir dir;
  const Bytes content = random_bytes((4 << 20) + 7, 2);  // chunks of 1.625, 1.625 and 0.75 MiB + 7
  const VerifyJob job = job_for(dir / "f", content);

  write_file(dir / "f", content);
  EXPECT_EQ(check(job).kind, Kind::Current);

  Bytes damaged = content;
  damaged[kChunk + 10] ^= 1;  // the second chunk only
  write_file(dir / "f", damaged);
  auto one_bad = check(job);
  EXPECT_EQ(one_bad.kind, Kind::NeedsChunks);
  EXPECT_EQ(one_bad.chunk_flags, (std::vector<bool>{true, false, true}));

  Bytes longer = content;
  longer.push_back(0);  // no root hash for a wrong length; every chunk still right
  write_file(dir / "f", longer);
  EXPECT_EQ(check(job).chunk_flags, (std::vector<bool>{true, true, true}));

  // Only chunks wholly inside a short file are looked at.
  write_file(dir / "f", Bytes(content.begin(), content.begin() + std::ptrdiff_t{2} * kChunk + 5));
  // The file is 3407877 bytes, two whole chunks and 5 bytes of the third, so the third flag is
  // false.
  EXPECT_EQ(check(job).chunk_flags, (std::vector<bool>{true, true, false}));
  // One byte short of the first chunk, so no chunk is whole and all three flags are false.
  write_file(dir / "f", Bytes(content.begin(), content.begin() + kChunk - 1));
  EXPECT_EQ(check(job).chunk_flags, (std::vector<bool>{false, false, false}));
}

// Chunks are hashed on several threads, each with its share of the root's
// tree; chunk sizes that cut the tree's 1 KiB pieces read a little of the
// next chunk for it.
TEST(VerifyFile, LargeFilesOfManyChunksInAnyChunkSize) {
  struct Case {
    std::uint64_t size;
    std::uint32_t chunk_size;
  };
  // These make 4, 5, 6, 3 and 3 chunks. The last chunk is 5 bytes in the first case and a single
  // byte in the second and fifth; 1000003 and 1000 are the sizes that are no multiple of 1024.
  const Case cases[] = {
      {(12u << 20) + 5, 4u << 20}, {(4u << 20) + 1, 1u << 20}, {(5u << 20) + 3, 1'000'003}, {3000, 1000}, {2049, 1024},
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.size << " bytes in chunks of " << c.chunk_size);
    const Bytes content = random_bytes(c.size, static_cast<std::uint32_t>(c.size));
    write_file(dir / "f", content);
    VerifyJob job = job_for(dir / "f", content, c.chunk_size);
    EXPECT_EQ(check(job).kind, Kind::Current);

    Bytes damaged = content;
    damaged[c.chunk_size + 1] ^= 1;  // the second chunk only
    write_file(dir / "f", damaged);
    // Each case has at least two chunks, so index 1 exists, and the damaged byte at chunk_size + 1
    // falls inside that chunk, as byte 1001 of 3000 does in the fourth case.
    std::vector<bool> flags(job.chunk_hashes.size(), true);
    flags[1] = false;
    EXPECT_EQ(check(job).chunk_flags, flags);

    write_file(dir / "f", content);
    // The file is whole again and its chunk hashes all match, but the root no longer does. The
    // chunk results are then not relied on, and all flags come back false.
    job.root_hash[7] ^= 1;
    EXPECT_EQ(check(job).chunk_flags, std::vector<bool>(job.chunk_hashes.size(), false));
  }
}

// The two kinds of hash describe the same bytes, so when one matches and the other does not,
// neither can say which chunks are good. Both directions are tried, on 3 MiB in two chunks.
TEST(VerifyFile, ChunksAndRootDisagreeingMeansRefetchingEverything) {
  TempDir dir;
  const Bytes content = random_bytes(3 << 20, 3);
  write_file(dir / "f", content);
  VerifyJob job = job_for(dir / "f", content);
  job.root_hash[0] ^= 1;  // every chunk matches, the root does not
  // Has to be in place before the check runs, to catch the warning logged during it.
  logging::LogCapture log;
  auto got = check(job);
  EXPECT_EQ(got.kind, Kind::NeedsChunks);
  EXPECT_EQ(got.chunk_flags, std::vector<bool>(2, false));
  auto warned = log.find("chunk hashes and root hash disagree; refetching the file");
  ASSERT_EQ(warned.size(), 1u);
  EXPECT_EQ(warned[0].field("path"), job.path);

  // Built afresh so that the root hash is right again and the chunk hash is the one thing wrong.
  job = job_for(dir / "f", content);
  job.chunk_hashes[1][0] ^= 1;  // the root matches, one chunk does not
  EXPECT_EQ(check(job).chunk_flags, std::vector<bool>(2, false));
}

// An empty file has no chunks, so its hash list is empty. When a byte stands where nothing should,
// the verdict is still NeedsChunks, but with no flags: the file must be replaced though there is
// nothing to fetch.
TEST(VerifyFile, EmptyFiles) {
  TempDir dir;
  const VerifyJob job = job_for(dir / "f", {});
  write_file(dir / "f", Bytes{});
  EXPECT_EQ(check(job).kind, Kind::Current);
  write_file(dir / "f", "x");
  auto got = check(job);
  EXPECT_EQ(got.kind, Kind::NeedsChunks);
  EXPECT_TRUE(got.chunk_flags.empty());
}

TEST(VerifyFile, WholeFileWhenTheChunkListDoesNotFit) {
  TempDir dir;
  const Bytes content = random_bytes((2 << 20) + 3, 4);
  write_file(dir / "f", content);
  VerifyJob job = job_for(dir / "f", content);
  // The content needs two hashes and one is left, so chunks cannot be told apart and the root hash
  // alone decides. A chunk size of 0 must take the same way.
  job.chunk_hashes.pop_back();  // inconsistent layout
  EXPECT_EQ(check(job).kind, Kind::Current);
  job.chunk_size = 0;
  EXPECT_EQ(check(job).kind, Kind::Current);

  job.root_hash[5] ^= 1;
  auto wrong = check(job);
  EXPECT_EQ(wrong.kind, Kind::NeedsChunks);
  // The flags follow the length of the job's list, here one entry, and not the number of chunks
  // the size would give.
  EXPECT_EQ(wrong.chunk_flags, std::vector<bool>(job.chunk_hashes.size(), false));
  job.size += 1;
  EXPECT_EQ(check(job).kind, Kind::NeedsChunks);
}

TEST(VerifyFile, PatchBaseCheckReadsTheFileOnce) {
  TempDir dir;
  const Bytes wanted = random_bytes(3 << 20, 5);
  // The base is 100 bytes shorter than the wanted file, so a length that differs from the job's
  // must not rule the file out before its hash is compared with the base's.
  const Bytes base = random_bytes((3 << 20) - 100, 6);
  VerifyJob job = job_for(dir / "f", wanted);
  job.patch_base_hash = blake3(base);

  write_file(dir / "f", wanted);
  EXPECT_EQ(check(job).kind, Kind::Current);

  write_file(dir / "f", base);
  auto got = check(job);
  EXPECT_EQ(got.kind, Kind::PatchBase);

  // Neither the wanted file nor the base, so the verdict falls back to chunk flags. The changed
  // last byte lies in the second of two chunks, which leaves the first one usable.
  Bytes other = wanted;
  other.back() ^= 1;  // the first chunk is still right
  write_file(dir / "f", other);
  got = check(job);
  EXPECT_EQ(got.kind, Kind::NeedsChunks);
  EXPECT_EQ(got.chunk_flags, (std::vector<bool>{true, false}));
}

TEST(VerifyFile, TheStopTestEndsTheCheckWithinOneChunk) {
  TempDir dir;
  const Bytes content = random_bytes(8 << 20, 7);
  write_file(dir / "f", content);
  VerifyJob job = job_for(dir / "f", content, 1 << 20);
  int calls = 0;
  // The job has eight chunks of 1 MiB; the third question is answered with true, so the check ends
  // there and the count stays at 3.
  EXPECT_EQ(verify_file(job, [&] { return ++calls == 3; }).kind, Kind::Stopped);
  EXPECT_EQ(calls, 3);  // asked before each chunk, and nothing read after the stop

  job.chunk_hashes.clear();  // whole-file check
  calls = 0;
  // Without chunk hashes the file is read as one piece, yet the stop test must still be asked
  // again along the way: it is the second call that stops this 8 MiB read.
  EXPECT_EQ(verify_file(job, [&] { return ++calls == 2; }).kind, Kind::Stopped);
  // A job with a patch base must heed the stop test too.
  job.patch_base_hash = Digest{};
  EXPECT_EQ(verify_file(job, [] { return true; }).kind, Kind::Stopped);
}

// --- the blocking task ----------------------------------------------------------

struct Collected : VerifyOutcomeSender {
  // Set by a test to play a receiver that has gone away; the task learns of it through
  // is_closed().
  std::atomic<bool> closed{false};
  std::mutex mu;
  std::vector<VerifyOutcome> got;
  bool is_closed() const override { return closed; }
  void send(VerifyOutcome o) override {
    std::lock_guard lock(mu);
    got.push_back(std::move(o));
  }
};

struct Recorder : ProgressSink {
  std::mutex mu;
  std::vector<std::string> calls;
  void on_file_verified(std::string_view path) override {
    std::lock_guard lock(mu);
    calls.push_back(fmt_call("verified", path));
  }
  void on_file_skipped(std::string_view path, SkipReason reason, std::uint64_t bytes) override {
    std::lock_guard lock(mu);
    calls.push_back(fmt_call("skipped", path) + " " + std::string(name(reason)) + " " + std::to_string(bytes));
  }
  static std::string fmt_call(const char* what, std::string_view path) {
    return std::string(what) + " " + std::string(path);
  }
};

// Tasks share these objects with the test through pointers, so the test can set a flag beforehand
// and read the results after the task itself is gone. The pause flag is copied in when the task is
// built, so a test pauses it before calling task().
struct TaskFixture {
  TempDir dir;
  std::shared_ptr<Collected> outcomes = std::make_shared<Collected>();
  std::shared_ptr<Recorder> progress = std::make_shared<Recorder>();
  std::shared_ptr<std::atomic<bool>> cancel = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<std::atomic<bool>> stopped = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<int> done_token = std::make_shared<int>(0);
  PauseFlag pause;

  VerifyTask task(VerifyJob job, std::size_t index) {
    VerifyTask t;
    t.job = std::move(job);
    t.index = index;
    t.progress = progress;
    t.pause = pause;
    t.cancel = cancel;
    t.verification_stopped = stopped;
    t.done = done_token;
    t.outcomes = outcomes;
    return t;
  }
};

TEST(VerifyFileBlocking, ACurrentFileGetsItsReadOnlyBitAndNoOutcome) {
  TaskFixture fx;
  const Bytes content = random_bytes(1000, 8);
  write_file(fx.dir / "f", content);
  ::chmod((fx.dir / "f").c_str(), 0644);
  VerifyTask t = fx.task(job_for(fx.dir / "f", content), 4);
  t.permissions = manifest::Permissions{.executable = {}, .readonly = true};
  // Once the fixture drops its own reference the task holds the last one, so the weak pointer
  // expires exactly when the task has let its token go.
  const std::weak_ptr<int> done = fx.done_token;
  fx.done_token.reset();
  verify_file_blocking(std::move(t));
  EXPECT_TRUE(done.expired());
  struct stat st;
  ASSERT_EQ(::stat((fx.dir / "f").c_str(), &st), 0);
  // Read-only takes the write bit from 0644 and leaves the read bits, giving 0444.
  EXPECT_EQ(st.st_mode & 0777, 0444);
  EXPECT_THAT(fx.progress->calls,
              ::testing::ElementsAre("verified data/file.bin", "skipped data/file.bin up_to_date 1000"));
  EXPECT_TRUE(fx.outcomes->got.empty());
}

// A current file that is also a name of a file elsewhere (a hard link) gets
// a copy of its own before its mode changes: the other file keeps its mode.
TEST(VerifyFileBlocking, AHardLinkedFileGetsItsOwnCopyBeforeItsModeChanges) {
  TaskFixture fx;
  const Bytes content = random_bytes(3000, 8);
  write_file(fx.dir / "outside", content);
  ::chmod((fx.dir / "outside").c_str(), 0600);
  fs::create_directories(fx.dir / "game");
  fs::create_hard_link(fx.dir / "outside", fx.dir / "game" / "run");
  VerifyTask t = fx.task(job_for(fx.dir / "game" / "run", content), 0);
  t.permissions = manifest::Permissions{.executable = true, .readonly = {}};
  verify_file_blocking(std::move(t));
  EXPECT_TRUE(fx.outcomes->got.empty());
  struct stat in{}, out{};
  ASSERT_EQ(::stat((fx.dir / "game" / "run").c_str(), &in), 0);
  ASSERT_EQ(::stat((fx.dir / "outside").c_str(), &out), 0);
  // Executable adds the owner's bit alone to 0600, giving 0700; group and others still have no
  // access.
  EXPECT_EQ(in.st_mode & 0777, 0700);
  EXPECT_EQ(out.st_mode & 0777, 0600);
  // Both names shared one inode with a count of 2 before; a count of 1 on each side shows that
  // they were parted.
  EXPECT_EQ(in.st_nlink, 1u);
  EXPECT_EQ(out.st_nlink, 1u);
  EXPECT_EQ(tree_fixture::read_bytes(fx.dir / "game" / "run"), content);
  EXPECT_EQ(tree_fixture::read_bytes(fx.dir / "outside"), content);
  // The file is the folder's one entry, so no temporary copy was left beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(fx.dir / "game"), fs::directory_iterator()), 1);
}

TEST(VerifyFileBlocking, SendsWhatTheUpdaterMustFetch) {
  TaskFixture fx;
  const Bytes wanted = random_bytes(2 << 20, 9);
  const Bytes base = random_bytes(1 << 20, 10);
  write_file(fx.dir / "base", base);
  // Right in length but zeros throughout, so the hashes and not the size must find it bad.
  write_file(fx.dir / "bad", Bytes(wanted.size(), 0));

  verify_file_blocking(fx.task(job_for(fx.dir / "missing", wanted), 0));
  verify_file_blocking(fx.task(job_for(fx.dir / "bad", wanted), 1));
  VerifyTask patch = fx.task(job_for(fx.dir / "base", wanted), 2);
  patch.job.patch_base_hash = blake3(base);
  // The entry travels with the task and must come out again in the outcome; the path set below
  // lets the test recognise it.
  patch.patch = manifest::PatchEntry{};
  patch.patch->path = "data/file.bin";
  verify_file_blocking(std::move(patch));

  auto& got = fx.outcomes->got;
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].index, 0u);
  EXPECT_EQ(got[0].kind, VerifyOutcome::Kind::Missing);
  EXPECT_EQ(got[1].index, 1u);
  EXPECT_EQ(got[1].kind, VerifyOutcome::Kind::NeedsChunks);
  EXPECT_EQ(got[1].chunk_flags, std::vector<bool>(2, false));
  EXPECT_EQ(got[2].kind, VerifyOutcome::Kind::PatchBase);
  ASSERT_TRUE(got[2].patch);
  EXPECT_EQ(got[2].patch->path, "data/file.bin");
  // One progress call for each of the three files, where a current file would have given two.
  EXPECT_EQ(fx.progress->calls.size(), 3u);
  EXPECT_FALSE(*fx.stopped);
}

TEST(VerifyFileBlocking, PauseCancelOrAClosedChannelStopsSilently) {
  const Bytes content = random_bytes(3 << 20, 11);
  for (int how = 0; how < 3; ++how) {
    // Built anew for each way of stopping, since a flag set in one round would otherwise stop the
    // next one as well.
    TaskFixture fx;
    write_file(fx.dir / "f", content);
    if (how == 0) fx.pause.pause();
    if (how == 1) *fx.cancel = true;
    if (how == 2) fx.outcomes->closed = true;
    verify_file_blocking(fx.task(job_for(fx.dir / "f", content), 0));
    // The file is current, so a check that ran on would have left two progress lines. The raised
    // flag is the one trace of the stop, which keeps an unchecked file from passing for a verified
    // one.
    EXPECT_TRUE(*fx.stopped) << how;
    EXPECT_TRUE(fx.progress->calls.empty()) << how;
    EXPECT_TRUE(fx.outcomes->got.empty()) << how;
  }
}

}  // namespace
