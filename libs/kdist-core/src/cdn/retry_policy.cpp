#include "kdist-core/cdn/retry_policy.hpp"

#include <algorithm>

namespace kdist_core::cdn {

net::http::Backoff RetryPolicy::backoff() const { return {first_delay, retries}; }

std::chrono::nanoseconds RetryPolicy::retry_after_wait(std::uint64_t seconds) const {
  const auto longest = static_cast<std::uint64_t>(longest_retry_after.count());
  return std::chrono::seconds(static_cast<std::int64_t>(std::min(seconds, longest)));
}

net::http::BoundedRetries RetryPolicy::uncancellable_retries() const {
  return {first_delay, retries, uncancellable_retry_after};
}

}  // namespace kdist_core::cdn
