// An install whose CDN name does not resolve yet, while the launcher is
// offline: its first request waits past the retries a chunk would get, in
// words, and the install goes on once the name resolves; a pause during that
// wait ends the job at once.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "app-test-support/shell_fixture.hpp"
#include "core/connectivity.hpp"
#include "kdist-core/update/state.hpp"
#include "net/name_lookup.hpp"
#include "runtime/clock.hpp"
#include "test-support/catalogue.hpp"
#include "test-support/fake_cdn.hpp"
#include "test-support/publisher.hpp"
#include "update/job.hpp"
#include "update/manifests.hpp"
#include "update/progress_events.hpp"

namespace {

namespace fs = std::filesystem;
namespace kc = kdist_core;
namespace up = orvane::update;
using namespace std::chrono_literals;

// The CDN's names, for its manifests and its chunks (so the warm-up's
// lookups are not counted as the manifest's); the loopback once they resolve.
constexpr std::string_view manifest_host = "manifests.localhost";
constexpr std::string_view chunk_host = "chunks.localhost";
// The service's, in the tests of the version manifest.
constexpr std::string_view service_host = "service.localhost";
// A name that never resolves ends a chunk after three rounds of the policy's
// four retries: thirteen lookups. Well past that, the first request still waits.
constexpr int past_the_rounds = 30;

std::string on_host(std::string url, std::string_view host) {
  const std::string loopback = "127.0.0.1";
  if (const auto at = url.find(loopback); at != std::string::npos) url.replace(at, loopback.size(), host);
  return url;
}

struct ManifestOfflineWait : app_test::ModuleFixture {
  test_support::FakeCdn cdn;
  test_support::TempDir dir;
  fs::path root = dir / "Game";
  kc::update::PauseFlag pause;
  runtime::ManualClock clock;
  orvane::core::Connectivity connectivity{std::shared_ptr<orvane::core::EventSink>(&sink, [](auto*) {})};
  std::atomic<int> lookups{0};
  std::atomic<bool> resolves{false};
  std::atomic<int> service_lookups{0};
  std::atomic<int> service_failing{0};  // lookups of the service's name left to fail

  ManifestOfflineWait() {
    connectivity.install();
    auto depot = test_support::make_depot("d1", 1024, 1);
    depot.add(cdn, "a.bin", test_support::random_bytes(3000, 1));
    kc::DepotEntry entry = depot.publish(cdn);
    entry.manifest_url = on_host(*entry.manifest_url, manifest_host);
    test_support::serve_version_manifest(
        svc, test_support::version_manifest("g", "main", "1.0.0", {entry}, on_host(cdn.base_url(), chunk_host)));
    net::fail_name_lookups([this](std::string_view host) {
      if (host == service_host) {
        ++service_lookups;
        return service_failing.fetch_sub(1) > 0;
      }
      if (host == manifest_host) ++lookups;
      return (host == manifest_host || host == chunk_host) && !resolves.load();
    });
  }
  // The runtime ends before the clock its tasks slept on.
  ~ManifestOfflineWait() override {
    net::fail_name_lookups({});
    if (app) app->manage<runtime::Runtime>(nullptr);
    rt.reset();
  }

  std::future<up::UpdateJobResult> start(std::string api_base_url = {}) {
    up::UpdateJob j;
    j.api_base_url = api_base_url.empty() ? svc.base_url() : std::move(api_base_url);
    j.token = "ovs_job-token";
    j.game_id = "g";
    j.branch = "main";
    j.install_dir = root;
    j.pause = pause;
    j.progress = std::make_shared<up::ProgressForwarder>(state->events());
    j.clock = &clock;
    j.retry.first_delay = 10ms;
    return std::async(std::launch::async,
                      [this, j = std::move(j)]() mutable { return up::run_update_blocking(*rt, std::move(j)); });
  }

  // Lets every wait of the job on its clock end, until `done` holds or the
  // job has ended; whether it has ended.
  template <class Done>
  bool drive(std::future<up::UpdateJobResult>& job, Done done) {
    while (!done()) {
      if (job.wait_for(0s) == std::future_status::ready) return true;
      if (clock.sleepers() > 0)
        clock.advance(1min);
      else
        std::this_thread::sleep_for(1ms);
    }
    return job.wait_for(0s) == std::future_status::ready;
  }

  std::size_t notices() const {
    std::size_t n = 0;
    for (const auto& e : logs.find("update: manifest not fetched; trying again")) {
      const std::string notice = e.field("notice").value_or("");
      EXPECT_TRUE(notice.starts_with(
          "Can't reach the CDN: its name could not be looked up. Check your connection; retrying in "))
          << notice;
      ++n;
    }
    return n;
  }
};

std::string outcome_text(const up::UpdateJobResult& r) { return r ? "(succeeded)" : r.error().error.chain(); }

TEST_F(ManifestOfflineWait, TheFirstRequestWaitsWhileOfflineAndTheInstallGoesOnWhenTheNameResolves) {
  auto job = start();
  const bool ended = drive(job, [&] { return lookups >= past_the_rounds; });
  ASSERT_FALSE(ended) << "the job ended while the name did not resolve: " << outcome_text(job.get());

  // Told in words meanwhile: the launcher is offline, and why; each wait is logged.
  EXPECT_FALSE(connectivity.status().online);
  EXPECT_TRUE(connectivity.status().reason.value_or("").starts_with(
      "Can't reach the CDN: its name could not be looked up. Check your connection"))
      << connectivity.status().reason.value_or("(none)");
  EXPECT_GE(notices(), static_cast<std::size_t>(past_the_rounds - 1));
  EXPECT_TRUE(events("update-progress").empty());  // nothing planned yet: the page says the start waits

  resolves = true;
  ASSERT_TRUE(drive(job, [] { return false; }));
  const auto result = job.get();
  ASSERT_TRUE(result) << outcome_text(result);
  EXPECT_EQ(result->installed_version_after, "1.0.0");
  const auto recorded = kc::update::read_install_state(kc::update::Updater(root, kc::Platform::Windows));
  ASSERT_TRUE(recorded);
  EXPECT_EQ(recorded->version, "1.0.0");
  EXPECT_TRUE(connectivity.status().online);
}

TEST_F(ManifestOfflineWait, APauseDuringTheWaitEndsTheJobAtOnce) {
  auto job = start();
  // Asleep between two tries; the clock is not moved again, so only the
  // pause can end the wait.
  while (lookups < 1) std::this_thread::sleep_for(1ms);
  clock.wait_for_sleepers(1);
  pause.pause();
  // Generous: the pause is seen within 100 ms; a job that ignores it sleeps for ever.
  const bool ended = job.wait_for(60s) == std::future_status::ready;
  if (!ended) drive(job, [] { return false; });
  ASSERT_TRUE(ended) << "the pause did not end the wait";
  const auto result = job.get();
  ASSERT_FALSE(result);
  // What the install task answers as paused: a failure with the switch set.
  EXPECT_EQ(outcome_text(result), "fetch encrypted manifest for depot d1: operation paused");
  EXPECT_TRUE(pause.is_paused());
  EXPECT_FALSE(fs::exists(root / "a.bin"));
  EXPECT_FALSE(kc::update::read_install_state(kc::update::Updater(root, kc::Platform::Windows)));
}

// The first request of all, the version manifest from the service, waits
// the same way: past its client's retries while offline, until the
// service's name resolves.
TEST_F(ManifestOfflineWait, TheVersionManifestIsAskedAgainWhileOfflineUntilTheServiceIsReached) {
  resolves = true;      // the CDN's names
  service_failing = 6;  // one more than the client's own tries
  auto job = start(on_host(svc.base_url(), service_host));
  ASSERT_TRUE(drive(job, [] { return false; }));
  const auto result = job.get();
  ASSERT_TRUE(result) << outcome_text(result);
  EXPECT_EQ(result->installed_version_after, "1.0.0");
  EXPECT_EQ(service_lookups, 7);
  EXPECT_EQ(logs.find("update: version manifest not fetched while offline; trying again").size(), 1u);
}

TEST_F(ManifestOfflineWait, APauseWhileTheServiceIsNotReachedEndsTheJobAtOnce) {
  service_failing = 1000;
  auto job = start(on_host(svc.base_url(), service_host));
  while (service_lookups < 1) std::this_thread::sleep_for(1ms);
  pause.pause();
  const bool ended = job.wait_for(60s) == std::future_status::ready;
  if (!ended) drive(job, [] { return false; });
  ASSERT_TRUE(ended) << "the pause did not end the wait";
  const auto result = job.get();
  EXPECT_EQ(outcome_text(result), "fetch version manifest: operation paused");
}

// A fetch nothing can stop (the update check's) still gives up after a
// chunk's rounds while offline.
TEST_F(ManifestOfflineWait, AFetchWithoutAPauseSwitchGivesUpAfterTheRounds) {
  auto depot = test_support::make_depot("d2", 1024, 2);
  depot.add(cdn, "b.bin", test_support::random_bytes(100, 2));
  kc::DepotEntry entry = depot.publish(cdn);
  entry.manifest_url = on_host(*entry.manifest_url, manifest_host);
  auto kek = up::decode_depot_kek(entry);
  ASSERT_TRUE(kek);
  kc::cdn::RetryPolicy quick;
  quick.first_delay = 0ms;
  auto client = up::manifest_http_client(rt->executor(), runtime::SystemClock::instance(), quick);
  ASSERT_TRUE(client);
  const auto loaded = rt->block_on(up::load_depot(*client, entry, *kek));
  ASSERT_FALSE(loaded);
  EXPECT_TRUE(loaded.error().chain().starts_with(
      "fetch encrypted manifest for depot d2: Can't reach the CDN: its name could not be looked up."))
      << loaded.error().chain();
  EXPECT_FALSE(connectivity.status().online);
  EXPECT_EQ(lookups, 13);
}

}  // namespace
