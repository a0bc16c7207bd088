#include "kdist-core/cdn/retry_policy.hpp"

#include <algorithm>

namespace kdist_core::cdn {

RetryBudget::RetryBudget(const RetryPolicy& policy) : policy_(policy), backoff_(policy.first_delay, policy.attempts) {}

std::optional<std::chrono::nanoseconds> RetryBudget::after_busy(std::optional<std::uint64_t> retry_after_seconds) {
  if (++failed_ >= policy_.attempts) return std::nullopt;
  if (retry_after_seconds) {
    const auto longest = static_cast<std::uint64_t>(policy_.longest_retry_after.count());
    return std::chrono::seconds(static_cast<std::int64_t>(std::min(*retry_after_seconds, longest)));
  }
  return backoff_.next();
}

bool RetryBudget::after_wrong_answer() {
  return ++failed_ < policy_.attempts && ++wrong_ < policy_.chunk_wrong_answers;
}

}  // namespace kdist_core::cdn
