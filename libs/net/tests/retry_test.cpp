#include "net/retry.hpp"

#include <chrono>
#include <optional>

#include <gtest/gtest.h>

#include "net/retry_counts.hpp"

namespace {

using namespace std::chrono_literals;
using net::http::BoundedRetries;
using net::http::PatientRetries;

constexpr std::chrono::milliseconds steps[] = {500ms, 1000ms, 2000ms, 4000ms};

TEST(Backoff, DoublesWithJitterFourTimes) {
  net::http::Backoff b(500ms, 4);
  for (auto d : steps) {
    auto got = b.next();
    ASSERT_TRUE(got);
    EXPECT_GE(*got, d);
    EXPECT_LT(*got, 2 * d);
  }
  EXPECT_FALSE(b.next());
}

// The loops that a Retry-After ends (the manifests', the listings', the
// uploads') and those it does not (the chunks') both keep the step as the
// shortest wait; a longer one the server asks for is its own.
TEST(Backoff, AServersWaitIsNeverShorterThanTheStep) {
  BoundedRetries bounded({500ms, 4, 60s});
  for (auto d : steps) {
    auto got = bounded.next(0);
    ASSERT_TRUE(got);
    EXPECT_GE(*got, d);
    EXPECT_LT(*got, 2 * d);
  }
  EXPECT_FALSE(bounded.next(0));
  BoundedRetries asked({500ms, 4, 60s});
  EXPECT_EQ(asked.next(7), 7s);
  EXPECT_EQ(asked.next(3600), 60s);  // cut to the longest

  net::http::RetryAfterFloor floor(500ms);
  std::chrono::nanoseconds step = 500ms;
  for (int i = 0; i < 10; ++i) {
    const auto got = floor.next(0s);
    EXPECT_GE(got, step) << i;
    EXPECT_LT(got, 2 * step) << i;
    step = std::min<std::chrono::nanoseconds>(2 * step, 30s);
  }
  EXPECT_EQ(floor.next(120s), 120s);  // at or above the step: the server's
}

// A server that keeps asking for patience keeps the loop going, each of its
// waits floored and cut; the steps are used up only by failures without one.
TEST(PatientRetries, ARetryAfterTakesNoStep) {
  PatientRetries retries({500ms, 4, 10s});
  for (int i = 0; i < 20; ++i) {
    const auto asked = retries.next(3);
    ASSERT_TRUE(asked) << i;
    EXPECT_EQ(*asked, 3s) << i;
  }
  EXPECT_EQ(retries.next(99), 10s);
  const auto floored = retries.next(0);
  ASSERT_TRUE(floored);
  EXPECT_GE(*floored, 500ms);
  for (auto d : steps) {
    auto got = retries.next(std::nullopt);
    ASSERT_TRUE(got);
    EXPECT_GE(*got, d);
    EXPECT_LT(*got, 2 * d);
  }
  EXPECT_FALSE(retries.next(std::nullopt));
  EXPECT_EQ(retries.next(3), 3s);  // still the server's, after the steps
}

// The uploads keep their four tries and pauses from 1, 2 and 4 s.
TEST(RetryCounts, PublishingUploadsPauseFromOneSecondThreeTimes) {
  BoundedRetries retries(net::http::retry_counts::publish_upload);
  for (auto d : {1s, 2s, 4s}) {
    auto got = retries.next(std::nullopt);
    ASSERT_TRUE(got);
    EXPECT_GE(*got, d);
    EXPECT_LT(*got, 2 * d);
  }
  EXPECT_FALSE(retries.next(std::nullopt));
}

}  // namespace
