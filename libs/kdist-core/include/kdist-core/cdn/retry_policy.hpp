#pragma once
// How many times, and how patiently, one object is asked of the CDN. The
// chunk and delta fetches of the CDN client and the depot and patch manifest
// fetches take their numbers from one such value. Every failed request of
// one fetch counts against `attempts`, so a chunk never costs more requests
// than that, whatever mix of failures it meets.
//
//   RetryBudget budget(client.retry_policy());
//   if (auto wait = budget.after_busy(retry_after(headers))) sleep(*wait);  // else give up
//   if (budget.after_wrong_answer()) ask again at once;                     // else give up

#include <chrono>
#include <cstdint>
#include <optional>

#include "net/retry.hpp"

namespace kdist_core::cdn {

struct RetryPolicy {
  // Requests one object may cost in all: the first and four more.
  std::uint32_t attempts = 5;
  // A chunk whose answer waiting would not mend (a status other than 429
  // and 5xx, bytes that do not decrypt, decompress or match their hash) is
  // asked again at once, until this many such answers. A delta or a manifest
  // ends at its first: the chunks or the caller take over.
  std::uint32_t chunk_wrong_answers = 3;
  // The wait after a failure the server may mend (429, 5xx, a transport
  // failure) that names no Retry-After: this first, doubled each time, each
  // capped at 30 s and then given a jitter of up to itself.
  std::chrono::milliseconds first_delay{500};
  // A Retry-After is waited instead, up to this: a huge value would stall an
  // update for ever (and overflow a timer).
  std::chrono::seconds longest_retry_after{3600};
};

// What one fetch has left of its policy. Each failed request is counted
// once, by whichever step saw it fail.
class RetryBudget {
 public:
  explicit RetryBudget(const RetryPolicy& policy);

  // After a failure the server may mend: the wait before the next request
  // (its Retry-After, capped, when it gave one), none when the requests are
  // used up.
  std::optional<std::chrono::nanoseconds> after_busy(std::optional<std::uint64_t> retry_after_seconds);
  // After a wrong answer: whether the chunk may be asked again.
  bool after_wrong_answer();

 private:
  RetryPolicy policy_;
  net::http::Backoff backoff_;
  std::uint32_t failed_ = 0;
  std::uint32_t wrong_ = 0;
};

}  // namespace kdist_core::cdn
