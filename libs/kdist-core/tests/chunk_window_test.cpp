// The window of chunks a run holds follows the CDN's request limit, so the
// limit grown over a far link is what bounds the fetches, not a fixed count.

#include "update/chunk_window.hpp"

#include <optional>
#include <vector>

#include <gtest/gtest.h>

namespace {

namespace cdn = kdist_core::cdn;
using kdist_core::update::ChunkWindow;

// Takes every permit the window has free now.
std::vector<runtime::Permit> take_all(ChunkWindow& window) {
  std::vector<runtime::Permit> held;
  while (auto p = window.try_acquire()) held.push_back(std::move(*p));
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

}  // namespace
