// A CDN that answers "wait" is not silent: while the job's requests sleep
// out the wait it asked for, the sampler tells the page that wait (online,
// in words), never that the CDN sent nothing, and the idle count stays at 0.
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app-test-support/recorded_events.hpp"
#include "core/connectivity.hpp"
#include "runtime/clock.hpp"
#include "runtime/runtime.hpp"
#include "update/progress_events.hpp"

namespace {

namespace up = orvane::update;
using namespace std::chrono_literals;

// Ten seconds of samples with three requests under way and no byte; with or
// without a wait the CDN asked for.
std::shared_ptr<app_test::RecordedEvents> ten_silent_seconds(bool asked_to_wait) {
  auto events = std::make_shared<app_test::RecordedEvents>();
  runtime::ManualClock clock;
  orvane::core::Connectivity connectivity(events, clock);
  connectivity.install();
  const auto resume = std::chrono::system_clock::now() + 120s;
  {
    runtime::Runtime rt(2);
    auto sampler = up::NetworkSampler::start(*events, up::NetworkSampler::Probe([&] {
      up::NetworkReading r{100, 3, 3};
      if (asked_to_wait) r.server_wait = {{429, 120, resume}};
      return r;
    }),
                                             clock, rt.executor());
    clock.wait_for_sleepers(1);
    for (std::size_t tick = 1; tick <= 40; ++tick) {
      clock.advance(250ms);
      while (events->count("update-progress") < tick + 1) std::this_thread::yield();
      clock.wait_for_sleepers(1);
    }
  }
  return events;
}

TEST(ServerWaitSample, AWaitTheCdnAskedForIsToldAsThatWaitNotAsSilence) {
  const auto waited = ten_silent_seconds(true);
  const auto told = waited->named("connectivity");
  ASSERT_EQ(told.size(), 1u);
  EXPECT_NE(told[0].find(R"("online":true,"reason":null,"throttle":{"words":"The CDN asked the launcher to wait 120 s )"
                         R"((too many requests); resuming at )"),
            std::string::npos)
      << told[0];
  for (const auto& sample : waited->named("update-progress"))
    EXPECT_NE(sample.find(R"("idle_ms":0,)"), std::string::npos) << sample;

  // The same silence with no wait asked for is the CDN not reached.
  const auto silent = ten_silent_seconds(false);
  const auto offline = silent->named("connectivity");
  ASSERT_EQ(offline.size(), 1u);
  EXPECT_NE(offline[0].find("The CDN has sent nothing for 5 s"), std::string::npos) << offline[0];
}

}  // namespace
