// A run that ends while many chunks are in flight from a slow CDN: paused at
// each stage of its files' chunks, or a file failing while its other chunks
// still run. A chunk task's end reaches its file only from the task's
// completion, so the file may drop the task at once; the sanitizer build
// catches any step the task takes after that.

#include <atomic>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "kdist-core/cdn/client.hpp"
#include "kdist-core/update/hash_file.hpp"
#include "runtime/runtime.hpp"
#include "test-support/fake_cdn.hpp"
#include "test-support/publisher.hpp"
#include "test-support/temp_env.hpp"
#include "tree_fixture.hpp"
#include "update/run_files.hpp"

namespace {

namespace cdn = kdist_core::cdn;
namespace crypto = kdist_core::crypto;
namespace update = kdist_core::update;
using kdist_core::DistError;
using kdist_core::Platform;

// Pauses the run at the `at`-th report of one kind: a file's start (its
// chunks queued behind the window) or a chunk folded (the file's later
// chunks fetching, storing or waiting for their turn).
class PauseAt : public update::ProgressSink {
 public:
  enum class On { file_started, chunk };
  PauseAt(update::PauseFlag pause, On on, std::size_t at) : pause_(std::move(pause)), on_(on), at_(at) {}
  void on_file_started(std::string_view, std::uint64_t, std::uint64_t) override { count(On::file_started); }
  void on_chunk(std::string_view, std::uint64_t, update::ChunkSource) override { count(On::chunk); }

 private:
  void count(On kind) {
    if (kind == on_ && seen_.fetch_add(1) + 1 == at_) pause_.pause();
  }
  update::PauseFlag pause_;
  On on_;
  std::size_t at_;
  std::atomic<std::size_t> seen_{0};
};

class ChunksInFlight : public ::testing::TestWithParam<std::uint32_t> {
 public:
  static constexpr std::size_t kFiles = 12;
  static constexpr std::size_t kChunksPerFile = 16;
  static constexpr std::size_t kRepeats = 3;

  ChunksInFlight() {
    for (std::size_t i = 0; i < kFiles; ++i) {
      depot.add(fake, "f" + std::to_string(i) + ".bin",
                tree_fixture::random_bytes(kChunksPerFile * chunk_size, static_cast<std::uint32_t>(i + 1)));
    }
    // Every chunk answered late: the window fills and stays full.
    test_support::FakeCdn::Reply slow;
    slow.stall = std::chrono::milliseconds(20);
    fake.always("*", slow);
    auto c = cdn::CdnClient::create(rt, fake.base_url(), chunk_size, std::string(cdn::kUserAgent));
    EXPECT_TRUE(c);
    client = std::make_shared<cdn::CdnClient>(std::move(*c));
  }

  std::expected<std::vector<kdist_core::QuarantinedFile>, DistError> run(std::shared_ptr<update::ProgressSink> sink,
                                                                         update::PauseFlag pause) {
    auto plan = update::plan_work({depot.work()}, Platform::Linux, 4096);
    auto order = update::verification_order(plan, root.path(), *sink);
    update::FileRun files{&rt,
                          root.path(),
                          sink,
                          std::move(pause),
                          client,
                          std::move(plan.items),
                          std::make_shared<update::MovedSources>(),
                          4,
                          4096,
                          nullptr};
    return rt.block_on(update::run_files(std::move(files), std::move(order)));
  }

  void expect_all_installed() {
    for (const auto& f : depot.manifest.files) {
      auto h = update::hash_file_at(root / f.path);
      EXPECT_TRUE(h && *h == f.root_hash.digest()) << f.path;
    }
  }

  std::string chunk_path(std::size_t file, std::size_t chunk) const {
    return test_support::CdnStore::chunk_path("d1",
                                              crypto::hash_text(depot.manifest.files[file].chunks[chunk].digest()));
  }

  const std::uint32_t chunk_size = GetParam();
  runtime::Runtime rt{4};
  test_support::FakeCdn fake{test_support::FakeCdn::Options{.threads = 64}};
  test_support::TempDir root;
  test_support::Depot depot = test_support::make_depot("d1", chunk_size, 1);
  std::shared_ptr<cdn::CdnClient> client;
};

// Paused before any chunk has come, after a few, and late in the run; each
// several times, starting over each time. The paused runs leave part files
// a later run finishes.
TEST_P(ChunksInFlight, APauseAtAnyStageEndsThePausedRunCleanly) {
  struct Point {
    PauseAt::On on;
    std::size_t at;
  };
  const Point points[] = {{PauseAt::On::file_started, 1}, {PauseAt::On::file_started, 3}, {PauseAt::On::chunk, 1},
                          {PauseAt::On::chunk, 8},        {PauseAt::On::chunk, 40},       {PauseAt::On::chunk, 120}};
  for (std::size_t repeat = 0; repeat < kRepeats; ++repeat) {
    for (const auto& point : points) {
      std::filesystem::remove_all(root.path());
      std::filesystem::create_directories(root.path());
      update::PauseFlag pause;
      auto r = run(std::make_shared<PauseAt>(pause, point.on, point.at), pause);
      ASSERT_FALSE(r) << "paused at " << point.at;
      EXPECT_EQ(r.error().kind(), DistError::Kind::Paused) << r.error().message();
    }
  }
  auto resumed = run(std::make_shared<update::ProgressSink>(), update::PauseFlag{});
  ASSERT_TRUE(resumed) << resumed.error().message();
  EXPECT_TRUE(resumed->empty());
  expect_all_installed();
}

// One chunk of each file is missing from the CDN: each file fails at that
// chunk while its later chunks are still in flight, which are cancelled.
TEST_P(ChunksInFlight, AFileThatFailsWithChunksInFlightCancelsThemAndIsQuarantined) {
  for (std::size_t i = 0; i < kFiles; ++i) {
    fake.always(chunk_path(i, i % 4), test_support::FakeCdn::Reply::status_only(404));
  }
  for (std::size_t repeat = 0; repeat < kRepeats; ++repeat) {
    std::filesystem::remove_all(root.path());
    std::filesystem::create_directories(root.path());
    auto r = run(std::make_shared<update::ProgressSink>(), update::PauseFlag{});
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(r->size(), kFiles);
  }
  fake.clear_behaviour();
  auto again = run(std::make_shared<update::ProgressSink>(), update::PauseFlag{});
  ASSERT_TRUE(again) << again.error().message();
  EXPECT_TRUE(again->empty());
  expect_all_installed();
}

// Chunks that are whole pieces of the file's hash tree, and chunks hashed in
// order by their file.
INSTANTIATE_TEST_SUITE_P(ChunkSizes, ChunksInFlight, ::testing::Values(1024u, 1536u));

}  // namespace
