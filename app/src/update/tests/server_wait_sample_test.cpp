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

#include "core/connectivity.hpp"
#include "core/event_sink.hpp"
#include "runtime/clock.hpp"
#include "runtime/runtime.hpp"
#include "update/progress_events.hpp"

namespace {

namespace up = orvane::update;
using namespace std::chrono_literals;

struct Recorded final : orvane::core::EventSink {
  std::vector<std::string> named(std::string_view event) const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& [e, p] : events_)
      if (e == event) out.push_back(p);
    return out;
  }
  std::size_t count(std::string_view event) const { return named(event).size(); }
  void notify(std::string, std::optional<std::string>) override {}
  void show_main_window() override {}
  void raise_main_window() override {}

 protected:
  void send(std::string_view event, std::string payload) override {
    std::lock_guard lock(mutex_);
    events_.emplace_back(std::string(event), std::move(payload));
  }
  void send_to(std::string_view, std::string_view event, std::string payload) override { send(event, payload); }

 private:
  mutable std::mutex mutex_;
  std::vector<std::pair<std::string, std::string>> events_;
};

// Ten seconds of samples with three requests under way and no byte; with or
// without a wait the CDN asked for.
std::shared_ptr<Recorded> ten_silent_seconds(bool asked_to_wait) {
  auto events = std::make_shared<Recorded>();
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
