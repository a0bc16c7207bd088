// The window of chunks a run holds follows the CDN's request limit, so the
// limit grown over a far link is what bounds the fetches, not a fixed count;
// and the bytes its chunks are charged stay within its budget.

#include "update/chunk_window.hpp"

#include <atomic>
#include <chrono>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/runtime.hpp"

namespace {

namespace cdn = kdist_core::cdn;
using kdist_core::update::ChunkWindow;

constexpr std::uint64_t kKib = 1024;

// Takes every permit the window has free now, for chunks of `bytes` (none
// charged by default: the count alone).
std::vector<runtime::Permit> take_all(ChunkWindow& window, std::uint64_t bytes = 0) {
  std::vector<runtime::Permit> held;
  while (auto p = window.try_acquire(bytes)) held.push_back(std::move(*p));
  return held;
}

void succeed(const cdn::AdaptiveLimit& limit, int times) {
  for (int i = 0; i < times; ++i) limit.on_success();
}

TEST(ChunkWindow, GrowsWithTheLimitPastItsFloorAndKeepsWhatItGrewTo) {
  const cdn::AdaptiveLimit limit;  // 8 requests at first
  ChunkWindow window(16, limit);
  auto held = take_all(window);
  EXPECT_EQ(held.size(), 16u) << "the floor, while the limit is below it";

  succeed(limit, 20);  // one a success before any throttle: 28
  ASSERT_EQ(limit.current(), 28u);
  auto more = take_all(window);
  EXPECT_EQ(held.size() + more.size(), 28u) << "held chunks and the limit's growth together";

  // A throttle halves the limit; the window keeps its size, since the limit
  // itself now bounds the fetches and the window only what has arrived.
  limit.on_throttled();
  more.clear();
  held.clear();
  EXPECT_EQ(take_all(window).size(), 28u);
  EXPECT_EQ(window.size(), 28u);
}

TEST(ChunkWindow, NeverPassesTheLimitsCeiling) {
  const cdn::AdaptiveLimit limit;
  succeed(limit, 10'000);
  ChunkWindow window(16, limit);
  EXPECT_EQ(take_all(window).size(), cdn::AdaptiveLimit::kMax);
}

// With few descriptors to spare the window has a lower ceiling, which its
// floor never passes either.
TEST(ChunkWindow, KeepsUnderALowerCeiling) {
  const cdn::AdaptiveLimit limit;
  succeed(limit, 10'000);
  ChunkWindow window(16, limit, 5);
  EXPECT_EQ(take_all(window).size(), 5u);
  ChunkWindow none(16, limit, 0);
  EXPECT_EQ(take_all(none).size(), 1u) << "one chunk at a time at the least";
}

// Chunks start while their charges fit the budget, whatever the count
// allows; one larger than the budget goes when nothing else is charged.
TEST(ChunkWindow, StartsNoChunkPastItsBudgetOfBytes) {
  const cdn::AdaptiveLimit limit;
  succeed(limit, 10'000);
  ChunkWindow window(16, limit, cdn::AdaptiveLimit::kMax, 100 * kKib);
  auto held = take_all(window, 30 * kKib);
  EXPECT_EQ(held.size(), 3u);
  EXPECT_EQ(window.charged(), 90 * kKib);
  EXPECT_FALSE(window.try_acquire(11 * kKib));
  EXPECT_TRUE(window.try_acquire(10 * kKib)) << "what still fits";
  window.let_go(10 * kKib);
  // A body being decoded is charged whatever the budget says: its bytes are here.
  window.charge(30 * kKib);
  EXPECT_EQ(window.charged(), 120 * kKib);
  EXPECT_FALSE(window.try_charge(1));
  window.let_go(120 * kKib);
  ChunkWindow small(16, limit, cdn::AdaptiveLimit::kMax, 10 * kKib);
  auto big = small.try_acquire(50 * kKib);
  EXPECT_TRUE(big) << "alone, a chunk larger than the budget";
  EXPECT_FALSE(small.try_acquire(1));
}

// From a CDN whose answers are all slow to come the budget is twice as
// large; a near CDN's answers, even with slow ones among them, leave it.
TEST(ChunkWindow, AFarCdnDoublesTheBudget) {
  using std::chrono::milliseconds;
  const cdn::AdaptiveLimit limit;
  succeed(limit, 10'000);
  ChunkWindow window(16, limit, cdn::AdaptiveLimit::kMax, 100 * kKib);
  for (int i = 0; i < 15; ++i) limit.on_answered(milliseconds(200));
  EXPECT_FALSE(limit.far()) << "too few answers to tell";
  limit.on_answered(milliseconds(2));
  for (int i = 0; i < 40; ++i) limit.on_answered(milliseconds(i % 8 == 0 ? 2 : 300));  // a busy machine's
  EXPECT_FALSE(limit.far());
  EXPECT_EQ(take_all(window, 30 * kKib).size(), 3u);
  window.let_go(90 * kKib);
  for (int i = 0; i < 40; ++i) limit.on_answered(milliseconds(200));
  EXPECT_TRUE(limit.far());
  EXPECT_EQ(window.budget(), 200 * kKib);
  auto held = take_all(window, 30 * kKib);
  EXPECT_EQ(held.size(), 6u);
  EXPECT_EQ(window.charged(), 180 * kKib);
  limit.on_answered(milliseconds(1));
  EXPECT_FALSE(limit.far()) << "the CDN came near again";
  EXPECT_FALSE(window.try_acquire(1)) << "charges past the budget hold back the next chunk";
}

// A chunk waiting for room starts once another lets its bytes go.
TEST(ChunkWindow, AWaiterForRoomStartsWhenBytesAreLetGo) {
  runtime::Runtime rt{2};
  const cdn::AdaptiveLimit limit;
  auto window = std::make_shared<ChunkWindow>(16, limit, cdn::AdaptiveLimit::kMax, 64 * kKib);
  auto first = window->try_acquire(64 * kKib);
  ASSERT_TRUE(first);
  auto started = std::make_shared<std::atomic<bool>>(false);
  rt.spawn([](std::shared_ptr<ChunkWindow> w, std::shared_ptr<std::atomic<bool>> s) -> boost::asio::awaitable<void> {
    auto get = w->acquire(32 * kKib);
    auto permit = co_await std::move(get);
    s->store(true);
  }(window, started));
  for (int i = 0; i < 50 && !started->load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_FALSE(started->load()) << "the window's bytes are all charged";
  window->let_go(64 * kKib);
  for (int i = 0; i < 5000 && !started->load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_TRUE(started->load());
}

}  // namespace
