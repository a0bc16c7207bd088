// An update's descriptors shared out among what holds them, within what the
// process may still open.

#include "update/fd_budget.hpp"

#include <cerrno>
#include <cstdint>
#include <optional>

#include <gtest/gtest.h>

#include "update/close_later.hpp"

namespace {

namespace update = kdist_core::update;
using kdist_core::DistError;
using update::DescriptorShares;

std::size_t cost(const DescriptorShares& s) {
  return s.requests + 2 * s.window + s.verifiers + 2 * s.patchers + s.closing + s.held;
}

// With descriptors to spare (or no limit) a run takes what it takes without
// a limit; the held files get what is left.
TEST(DescriptorShares, PlentyChangesNothing) {
  for (const std::optional<std::size_t> spare : {std::optional<std::size_t>{}, std::optional<std::size_t>{100'000}}) {
    const auto s = update::share_descriptors(spare, 12);
    EXPECT_EQ(s.requests, 64u);
    EXPECT_EQ(s.window, 64u);
    EXPECT_EQ(s.window_floor, 16u);
    EXPECT_EQ(s.verifiers, 12u);
    EXPECT_EQ(s.patchers, 3u);
    EXPECT_EQ(s.closing, update::kMaxPendingCloses);
    if (spare) {
      EXPECT_EQ(cost(s), *spare);
    }
  }
  EXPECT_EQ(update::share_descriptors(std::nullopt, 12).held, SIZE_MAX);
}

// Under a low limit every share shrinks alike and all fit what is spare,
// down to the least a run can go on with: one of each but the closers.
TEST(DescriptorShares, ALowLimitCutsEveryShareToFit) {
  const struct {
    std::size_t spare, parallelism;
  } cases[] = {{0, 1}, {5, 4}, {18, 15}, {40, 15}, {120, 2}, {200, 15}, {290, 15}, {400, 64}};
  for (const auto& c : cases) {
    const auto s = update::share_descriptors(c.spare, c.parallelism);
    SCOPED_TRACE(testing::Message() << "spare " << c.spare << ", parallelism " << c.parallelism);
    EXPECT_GE(s.requests, 1u);
    EXPECT_GE(s.window, 1u);
    EXPECT_GE(s.verifiers, 1u);
    EXPECT_GE(s.patchers, 1u);
    EXPECT_LE(s.window, 64u);
    EXPECT_LE(s.verifiers, c.parallelism);
    EXPECT_LE(s.window_floor, s.window);
    EXPECT_LE(cost(s), std::max<std::size_t>(c.spare, 6)) << "the least is 6";
  }
  const auto tight = update::share_descriptors(40, 15);
  EXPECT_LT(tight.window, 16u);
  EXPECT_EQ(tight.window_floor, tight.window);
}

TEST(DescriptorShares, KnowsAFailureForWantOfADescriptor) {
  EXPECT_TRUE(update::out_of_descriptors(DistError::from_errno(EMFILE)));
  EXPECT_TRUE(update::out_of_descriptors(DistError::from_errno(ENFILE)));
  EXPECT_FALSE(update::out_of_descriptors(DistError::from_errno(ENOSPC)));
  EXPECT_FALSE(update::out_of_descriptors(DistError(DistError::Paused{})));
}

}  // namespace
