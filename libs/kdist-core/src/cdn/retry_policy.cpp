/*
 * Builds two kinds of retry object from one policy, with the same first delay and retry count but
 * a different Retry-After limit.
 */
#include "kdist-core/cdn/retry_policy.hpp"

namespace kdist_core::cdn {

net::http::PatientRetries RetryPolicy::request_retries() const {
  return net::http::PatientRetries({first_delay, retries, longest_retry_after});
}

net::http::BoundedRetries RetryPolicy::uncancellable_retries() const {
  return net::http::BoundedRetries({first_delay, retries, uncancellable_retry_after});
}

}  // namespace kdist_core::cdn
