// Files waiting for their turn in the chunk window hold no descriptors: a
// file's part file is opened only once its first chunk has a slot, so a run
// of many files behind a stalled CDN has at most a window's worth open.

#include <atomic>
#include <filesystem>
#include <future>
#include <string>

#include <gtest/gtest.h>

#include "kdist-core/cdn/client.hpp"
#include "kdist-core/update/hash_file.hpp"
#include "runtime/runtime.hpp"
#include "test-support/eventually.hpp"
#include "test-support/fake_cdn.hpp"
#include "test-support/publisher.hpp"
#include "test-support/temp_env.hpp"
#include "tree_fixture.hpp"
#include "update/fd_budget.hpp"
#include "update/run_files.hpp"

namespace {

namespace cdn = kdist_core::cdn;
namespace update = kdist_core::update;
using kdist_core::Platform;

// The counter is atomic because the test thread polls it while the run is going on in other
// threads.
class CountStarts : public update::ProgressSink {
 public:
  void on_file_started(std::string_view, std::uint64_t, std::uint64_t) override { started.fetch_add(1); }
  std::atomic<std::size_t> started{0};
};

// Looks at the top level of `root` only, which is where this test's files go. The error_code
// overloads keep a directory that changes during the walk from throwing; an error ends the walk
// with the count so far.
std::size_t part_files(const std::filesystem::path& root) {
  std::size_t n = 0;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec))
    if (it->path().extension() == ".kxpart") ++n;
  return n;
}

TEST(WindowWait, FilesWaitingForAChunkSlotHaveNoPartFileOpen) {
  // Each file is exactly one chunk long, so four times the window leaves at least three quarters
  // of the files without a slot.
  constexpr std::size_t files = 4 * update::kWindowWanted;
  constexpr std::uint32_t chunk_size = 1024;
  runtime::Runtime rt{4};
  test_support::FakeCdn fake{test_support::FakeCdn::Options{.threads = 16}};
  test_support::TempDir root;
  test_support::Depot depot = test_support::make_depot("d1", chunk_size, 1);
  for (std::size_t i = 0; i < files; ++i) {
    // A seed of its own gives each file different content, so no chunk can serve two files.
    depot.add(fake, "f" + std::to_string(i) + ".bin",
              tree_fixture::random_bytes(chunk_size, static_cast<std::uint32_t>(i + 1)));
  }
  // No chunk is answered until every file has started.
  std::promise<void> open_gate;
  // A shared_future can be copied into the reply and waited on by several server threads at once.
  std::shared_future<void> gate = open_gate.get_future().share();
  test_support::FakeCdn::Reply held;
  held.before_answer = [gate] { gate.wait(); };
  fake.always("*", held);
  auto client = cdn::CdnClient::create(rt, fake.base_url(), chunk_size, std::string(cdn::kUserAgent));
  ASSERT_TRUE(client);

  auto sink = std::make_shared<CountStarts>();
  auto plan = update::plan_work({depot.work()}, Platform::Linux, 4096);
  // Must come before `plan.items` is moved into the run below, since it reads the plan. What it
  // returns are indexes into those items, which stay valid after the move.
  auto order = update::verification_order(plan, root.path(), *sink);
  update::FileRun run{&rt,
                      root.path(),
                      sink,
                      update::PauseFlag{},
                      std::make_shared<cdn::CdnClient>(std::move(*client)),
                      std::move(plan.items),
                      std::make_shared<update::MovedSources>(),
                      4,
                      4096,
                      nullptr};
  // `block_on` holds its thread until the run ends, so it gets one of its own and this thread
  // stays free to open the gate.
  auto running =
      std::async(std::launch::async, [&] { return rt.block_on(update::run_files(std::move(run), std::move(order))); });

  // EXPECT and not ASSERT: returning early would destroy `running` first, and its destructor waits
  // for a run that cannot end while the gate is closed.
  EXPECT_TRUE(test_support::eventually([&] { return sink->started.load() == files; })) << sink->started.load();
  EXPECT_LE(part_files(root.path()), update::kWindowWanted);
  open_gate.set_value();

  const auto ran = running.get();
  ASSERT_TRUE(ran) << ran.error().message();
  EXPECT_TRUE(ran->empty());
  for (const auto& f : depot.manifest.files) {
    auto h = update::hash_file_at(root / f.path);
    EXPECT_TRUE(h && *h == f.root_hash.digest()) << f.path;
  }
  // Once the run is over no part file may be left, which also shows that the content checked above
  // is in the final files.
  EXPECT_EQ(part_files(root.path()), 0u);
}

}  // namespace
