// The file phase of an update alone: verification feeding file tasks, with
// the loopback CDN behind them.

#include "update/run_files.hpp"

#include <fcntl.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "kdist-core/cdn/client.hpp"
#include "kdist-core/update/hash_file.hpp"
#include "platform/unique_fd.hpp"
#include "runtime/runtime.hpp"
#include "test-support/fake_cdn.hpp"
#include "test-support/publisher.hpp"
#include "test-support/temp_env.hpp"
#include "tree_fixture.hpp"

namespace {

namespace cdn = kdist_core::cdn;
namespace crypto = kdist_core::crypto;
namespace update = kdist_core::update;
using kdist_core::DistError;
using kdist_core::Platform;
using kdist_core::QuarantinedFile;
using kdist_core::update::SkipReason;

class RunRecorder : public update::ProgressSink {
 public:
  void on_file_skipped(std::string_view path, SkipReason r, std::uint64_t) override {
    std::lock_guard l(m);
    skipped[std::string(path)] = r;
  }
  void on_file_quarantined(std::string_view path, std::string_view error) override {
    std::lock_guard l(m);
    quarantined[std::string(path)] = std::string(error);
  }
  std::mutex m;
  std::map<std::string, SkipReason> skipped;
  std::map<std::string, std::string> quarantined;
};

class RunFiles : public ::testing::Test {
 public:
  RunFiles() {
    auto c = cdn::CdnClient::create(rt, fake.base_url(), kChunk, std::string(cdn::kUserAgent));
    EXPECT_TRUE(c);
    client = std::make_shared<cdn::CdnClient>(std::move(*c));
  }

  std::expected<std::vector<QuarantinedFile>, DistError> run(std::size_t parallelism) {
    auto work = depot.work();
    if (!patches.patches.empty()) {
      work.patch_manifest = patches;
      work.patch_kek = depot.patch_key();
    }
    auto plan = update::plan_work({std::move(work)}, Platform::Linux, 4096);
    auto order = update::verification_order(plan, root.path(), *sink);
    update::FileRun files{&rt,
                          root.path(),
                          sink,
                          pause,
                          client,
                          std::move(plan.items),
                          std::make_shared<update::MovedSources>(),
                          parallelism,
                          4096,
                          nullptr};
    return rt.block_on(update::run_files(std::move(files), std::move(order)));
  }

  // Installs `old` at `path` and publishes `wanted` there with an rsync
  // delta from the one to the other.
  void add_patched(const std::string& path, const tree_fixture::Bytes& old, const tree_fixture::Bytes& wanted) {
    depot.add(fake, path, wanted);
    tree_fixture::write_file(root / path, old);
    test_support::TempDir scratch;
    const auto delta = tree_fixture::rdiff_delta(scratch.path(), old, wanted);
    kdist_core::manifest::PatchEntry e;
    e.path = path;
    e.from_hash = crypto::Multihash(crypto::hash_blob(old));
    e.to_hash = crypto::Multihash(crypto::hash_blob(wanted));
    e.delta_hash = crypto::Multihash(crypto::hash_blob(delta));
    e.delta_size = delta.size();
    const auto h = e.delta_hash.digest();
    fake.put_delta("d1", crypto::hash_text(h),
                   test_support::text_of(
                       test_support::seal(crypto::content_key(depot.patch_key(), h), h, test_support::zstd(delta))));
    patches.patches.push_back(e);
  }

  bool installed(std::size_t file) {
    const auto& f = depot.manifest.files[file];
    auto h = update::hash_file_at(root / f.path);
    return h && *h == f.root_hash.digest();
  }

  static constexpr std::uint32_t kChunk = 1024;
  runtime::Runtime rt{4};
  test_support::FakeCdn fake;
  test_support::TempDir root;
  test_support::Depot depot = test_support::make_depot("d1", kChunk, 1);
  kdist_core::manifest::PatchManifest patches;
  update::PauseFlag pause;
  std::shared_ptr<RunRecorder> sink = std::make_shared<RunRecorder>();
  std::shared_ptr<cdn::CdnClient> client;
};

TEST_F(RunFiles, InstallsWhatIsMissingQuarantinesFailuresAndLeavesCurrentFilesAlone) {
  const auto current = tree_fixture::random_bytes(3uz * kChunk, 1);
  depot.add(fake, "current.bin", current);
  depot.add(fake, "fresh/new.bin", tree_fixture::random_bytes(2uz * kChunk + 7, 2));
  depot.add(fake, "broken.bin", tree_fixture::random_bytes(2uz * kChunk, 3));
  fake.put_chunk("d1", crypto::hash_text(depot.manifest.files[2].chunks[1].digest()), std::string(300, 'x'));
  tree_fixture::write_file(root / "current.bin", current);

  for (const std::size_t parallelism : std::initializer_list<std::size_t>{1, 4}) {
    std::filesystem::remove(root / "fresh/new.bin");
    sink = std::make_shared<RunRecorder>();
    auto r = run(parallelism);
    ASSERT_TRUE(r) << r.error().message();
    ASSERT_EQ(r->size(), 1u) << parallelism;
    EXPECT_EQ((*r)[0].path, "broken.bin");
    EXPECT_EQ((*r)[0].error, "decryption failed");
    EXPECT_EQ(sink->quarantined, (std::map<std::string, std::string>{{"broken.bin", "decryption failed"}}));
    EXPECT_EQ(sink->skipped, (std::map<std::string, SkipReason>{{"current.bin", SkipReason::UpToDate}}));
    EXPECT_TRUE(installed(0));
    EXPECT_TRUE(installed(1)) << parallelism;
  }
}

TEST_F(RunFiles, ThePauseFlagStopsVerificationAndEndsPaused) {
  depot.add(fake, "a.bin", tree_fixture::random_bytes(2uz * kChunk, 1));
  pause.pause();
  auto r = run(2);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), DistError::Kind::Paused);
  EXPECT_EQ(fake.requests(), 0u);
  EXPECT_TRUE(std::filesystem::is_empty(root.path()));
}

// Holds the first patch at its first report until every file has reached
// its patch road (or the wait gives up), then pauses the run.
class PauseWhilePatchesWait : public RunRecorder {
 public:
  PauseWhilePatchesWait(update::PauseFlag pause, std::size_t files) : pause_(std::move(pause)), files_(files) {}
  void on_patch_started(std::string_view, std::uint64_t, std::uint64_t) override {
    std::lock_guard l(m);
    ++started;
    cv_.notify_all();
  }
  void on_patch_progress(std::string_view path, std::uint64_t, std::uint64_t) override {
    std::unique_lock l(m);
    written.insert(std::string(path));
    if (held_) return;
    held_ = true;
    all_started = cv_.wait_for(l, std::chrono::seconds(10), [this] { return started == files_; });
    pause_.pause();
  }
  std::size_t started = 0;
  bool all_started = false;
  std::set<std::string> written;  // files whose patch output was written

 private:
  update::PauseFlag pause_;
  std::size_t files_;
  std::condition_variable cv_;
  bool held_ = false;
};

// The patches queued behind the one patch permit when the pause comes are
// not applied: the run ends Paused without writing any of them, and every
// part file is gone.
TEST_F(RunFiles, APauseEndsThePatchesWaitingForThePermitUnapplied) {
  constexpr std::size_t kFiles = 6;
  for (std::size_t i = 0; i < kFiles; ++i) {
    const auto old = tree_fixture::random_bytes(8uz * kChunk, 10 + static_cast<std::uint32_t>(i));
    auto wanted = old;
    wanted[100] ^= 0x5a;
    add_patched("p" + std::to_string(i) + ".bin", old, wanted);
  }
  auto waiting = std::make_shared<PauseWhilePatchesWait>(pause, kFiles);
  sink = waiting;
  auto r = run(1);  // one patch permit
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), DistError::Kind::Paused);
  EXPECT_TRUE(waiting->all_started);
  EXPECT_EQ(waiting->written.size(), 1u);
  for (const auto& e : std::filesystem::recursive_directory_iterator(root.path())) {
    EXPECT_NE(e.path().extension(), ".kxpart") << e.path();
  }
}

// Takes every descriptor the process may open when the first file starts,
// as the rest of the launcher might, and gives them back when a file starts
// again.
class TakingEveryDescriptor : public RunRecorder {
 public:
  TakingEveryDescriptor() {
    ::getrlimit(RLIMIT_NOFILE, &was_);
    // A lower limit of its own, so that there are few to take.
    rlimit lower = was_;
    lower.rlim_cur = std::min<rlim_t>(was_.rlim_cur, 256);
    ::setrlimit(RLIMIT_NOFILE, &lower);
  }
  ~TakingEveryDescriptor() override {
    taken_.clear();
    ::setrlimit(RLIMIT_NOFILE, &was_);
  }
  void on_file_started(std::string_view, std::uint64_t, std::uint64_t) override {
    std::lock_guard l(m);
    if (++starts == 1) {
      for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) taken_.emplace_back(fd);
    } else {
      taken_.clear();
    }
  }
  std::size_t starts = 0;

 private:
  rlimit was_{};
  std::vector<platform::UniqueFd> taken_;
};

// A file whose part file cannot be opened for want of a descriptor is not
// given up: it is tried again once every other file has ended.
TEST_F(RunFiles, AFileThatFindsNoDescriptorFreeIsTriedAgain) {
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizers' own checks need a descriptor (UBSan reads the memory of
  // every new type it checks through a pipe): with none free they fail.
  GTEST_SKIP() << "needs a build without AddressSanitizer and UndefinedBehaviorSanitizer";
#endif
  depot.add(fake, "a.bin", tree_fixture::random_bytes(3uz * kChunk, 4));
  auto taking = std::make_shared<TakingEveryDescriptor>();
  sink = taking;
  auto r = run(1);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_TRUE(r->empty()) << (*r)[0].error;
  EXPECT_EQ(taking->starts, 2u);
  EXPECT_TRUE(installed(0));
}

}  // namespace
