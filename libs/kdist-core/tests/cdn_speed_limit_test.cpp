// The speed limit as the CDN's bytes meet it: four objects of 32 KiB fetched
// at once under the smallest cap the settings offer (16 KiB/s) arrive, as
// counted for the page's graph, no faster than the limiter's burst of 64 KiB
// plus the rate: the first half second holds at most 72 KiB, and the last
// byte comes no sooner than 4 s after the first.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "kdist-core/cdn/client.hpp"
#include "runtime/clock.hpp"
#include "runtime/runtime.hpp"
#include "test-support/fake_cdn.hpp"

namespace {

using namespace std::chrono_literals;
using kdist_core::cdn::BandwidthLimiter;
using kdist_core::cdn::CdnClient;

TEST(CdnSpeedLimit, TheBytesCountedNeverOutrunTheBurstAndTheRate) {
  constexpr std::uint64_t rate = std::uint64_t{16} * 1024;
  constexpr std::uint64_t burst = std::uint64_t{64} * 1024;
  constexpr std::size_t objects = 4;
  constexpr std::size_t size = std::size_t{32} * 1024;
  test_support::FakeCdn fake;
  for (std::size_t i = 0; i < objects; ++i)
    fake.put(fmt::format("/o{}", i), std::string(size, static_cast<char>('a' + i)));
  runtime::Runtime rt(2);
  runtime::ManualClock clock;
  BandwidthLimiter limiter(4u << 20, clock);
  limiter.set_limit(true, rate);
  auto made = CdnClient::create(rt, fake.base_url(), size, "ua");
  ASSERT_TRUE(made);
  auto cdn = std::make_shared<const CdnClient>(std::move(*made).with_clock(clock).with_rate_limiter(limiter));

  auto ended = std::make_shared<std::atomic<std::size_t>>(0);
  for (std::size_t i = 0; i < objects; ++i) {
    rt.spawn([](std::shared_ptr<const CdnClient> c, std::string path,
                std::shared_ptr<std::atomic<std::size_t>> done) -> boost::asio::awaitable<void> {
      auto get = c->get_with_retry(std::move(path), 1 << 20);
      auto got = co_await std::move(get);
      EXPECT_TRUE(got) << got.error().message();
      done->fetch_add(1);
    }(cdn, fmt::format("/o{}", i), ended));
  }
  // The clock moves only while every fetch that is not done waits on it, so
  // each reading is what the limiter let through by that clock time.
  const auto t0 = clock.now();
  std::uint64_t at_half_second = 0;
  while (ended->load() < objects) {
    if (clock.sleepers() < objects - ended->load()) {
      std::this_thread::sleep_for(100us);
      continue;
    }
    const auto since = clock.now() - t0;
    const std::uint64_t got = cdn->downloaded_bytes();
    const auto allowed =
        burst + rate * static_cast<std::uint64_t>(std::chrono::nanoseconds(since).count()) / 1'000'000'000;
    EXPECT_LE(got, allowed) << "at " << std::chrono::duration_cast<std::chrono::milliseconds>(since).count() << " ms";
    if (since <= 500ms) at_half_second = got;
    clock.advance(10ms);
  }
  const auto took = clock.now() - t0;
  EXPECT_EQ(cdn->downloaded_bytes(), objects * size);
  EXPECT_LE(at_half_second, burst + rate / 2);
  EXPECT_GE(took, std::chrono::nanoseconds(1s) * (objects * size - burst) / rate);
  RecordProperty("bytes_in_first_half_second", std::to_string(at_half_second));
  std::printf("first 0.5 s: %llu bytes; all %zu bytes after %lld ms of clock time\n",
              static_cast<unsigned long long>(at_half_second), objects * size,
              static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
}

}  // namespace
