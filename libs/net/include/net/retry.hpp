#pragma once
// When a failed request is worth another try, and how long to wait first:
// the one rule of every client that retries (CDN chunks, content manifests,
// package listings and archives, the service's reads, publishing's uploads).
// Each road's numbers are in net/retry_counts.hpp. The callers sleep on
// their own clocks.

#include <chrono>
#include <cstdint>
#include <optional>
#include <random>
#include <string_view>

#include "net/error.hpp"
#include "net/http.hpp"
#include "net/retry_counts.hpp"

namespace net::http {

// 429 and 500 to 599: the server may answer the same request later.
bool retryable_status(int status) noexcept;

// A transport failure that another try may not meet: a cut or stalled
// transfer, a broken frame, and a server not reached at all (a name that did
// not resolve, a refused, unanswered or stalled connection, one cut while it
// was secured). Never a refused certificate, a bad URL, a cancellation or a
// redirect loop.
bool retryable_error(const Error& error) noexcept;

// A failure before any of the request was sent: sending it again is safe
// even for a request that changes something on the server.
bool unsent(const Error& error) noexcept;

// Whole seconds of the first "retry-after" header: digits with an optional
// leading "+", nothing else; none when absent or malformed.
std::optional<std::uint64_t> retry_after(const Headers& headers);
std::optional<std::uint64_t> parse_retry_after(std::string_view value);

// The one log line of a request that was answered after failed tries, under
// the caller's target: the URL (without its query), how many tries it took
// and what the last failure was, so a flaky server shows in the log even when
// nothing fails in the end.
void log_retry_success(std::string_view target, std::string_view url, std::uint32_t tries, std::string_view last_error);

// Exponential back-off: base, x2 per step, each un-jittered delay capped at
// 30 s, at most `steps` delays, each plus a uniform jitter of up to itself.
class Backoff {
 public:
  Backoff(std::chrono::milliseconds base, std::uint32_t steps);
  // None once the steps are used up.
  std::optional<std::chrono::nanoseconds> next();

 private:
  std::chrono::nanoseconds delay_;
  std::uint32_t left_;
  std::mt19937_64 rng_;
};

// The wait for a server's Retry-After in a loop that a Retry-After does not
// end: the server's delay, but never less than a back-off step of its own
// (base, x2 each time it is used, capped at 30 s, with the same jitter), so
// "Retry-After: 0" to every request costs a few requests a second, not a
// storm. A delay at or above the step is the server's, and leaves the step.
class RetryAfterFloor {
 public:
  explicit RetryAfterFloor(std::chrono::milliseconds base);
  std::chrono::nanoseconds next(std::chrono::nanoseconds asked);

 private:
  Backoff steps_;
  std::chrono::nanoseconds step_;
};

// The waits of one bounded request loop: the back-off above, where a valid
// Retry-After takes the place of a step's delay (no longer than
// `longest_retry_after`, no shorter than the step) and still uses the step
// up, so a server that keeps asking for patience cannot hold the loop for
// ever, nor have it asked again at once.
class BoundedRetries {
 public:
  explicit BoundedRetries(RetryCounts counts);
  // The wait before the next try; none once the steps are used up.
  std::optional<std::chrono::nanoseconds> next(std::optional<std::uint64_t> retry_after_seconds);

 private:
  Backoff backoff_;
  std::chrono::seconds longest_;
};

// The waits of a request loop that a server's patience does not end: a
// failure without a Retry-After takes a back-off step, and the loop ends
// when they are used up; a valid Retry-After (no longer than
// `longest_retry_after`) takes none, but has the floor above. For a loop
// that something else can drop (a pause, a cancel).
class PatientRetries {
 public:
  explicit PatientRetries(RetryCounts counts);
  // The wait before the next try; none once the steps are used up.
  std::optional<std::chrono::nanoseconds> next(std::optional<std::uint64_t> retry_after_seconds);

 private:
  Backoff backoff_;
  RetryAfterFloor floor_;
  std::chrono::seconds longest_;
};

}  // namespace net::http
