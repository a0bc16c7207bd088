#pragma once
// How many times, and how patiently, one object is asked of the CDN: the
// counts of net/retry_counts.hpp's CDN roads, held by the CDN client so that
// an update job (or a test) can set them. The chunk and delta fetches of the
// CDN client and the depot and patch manifest fetches take their numbers
// from one such value; the waits themselves are net/retry.hpp's.
//
// One request is sent, then again up to `retries` times after a failure the
// server may mend (a transport failure, 429, 5xx), waiting the back-off or
// the server's Retry-After in between. A delta is one such request. A chunk
// makes up to `chunk_attempts` of them, the next at once after a wrong answer
// or used-up retries: a CDN that answers 503 for ever costs a chunk
// chunk_attempts x (1 + retries) requests, 15 with these numbers.

#include <chrono>
#include <cstdint>

#include "net/retry.hpp"
#include "net/retry_counts.hpp"

namespace kdist_core::cdn {

struct RetryPolicy {
  // Requests after the first for one request that failed in a way the
  // server may mend; each waits a back-off step.
  std::uint32_t retries = net::http::retry_counts::cdn_blob.steps;
  // The first back-off step: 0.5, 1, 2 and 4 s, each plus its jitter.
  std::chrono::milliseconds first_delay = net::http::retry_counts::cdn_blob.base;
  // A Retry-After is waited instead of a step, up to this, and uses no
  // retry: a server that keeps asking for patience is asked until it stops
  // or the fetch is dropped (a pause drops a chunk's).
  std::chrono::seconds longest_retry_after = net::http::retry_counts::cdn_blob.longest_retry_after;
  // Requests, each with its own retries, one chunk may make before it fails
  // with the last one's error.
  std::uint32_t chunk_attempts = 3;
  // A fetch nothing can cancel (the manifests) cannot wait for a server
  // that asks for patience for ever: each Retry-After uses one of its
  // retries and is cut to this.
  std::chrono::seconds uncancellable_retry_after = net::http::retry_counts::content_manifest.longest_retry_after;

  // The waits of one request of a chunk or a delta.
  net::http::PatientRetries request_retries() const;
  // The waits of one request that nothing can cancel.
  net::http::BoundedRetries uncancellable_retries() const;
};

}  // namespace kdist_core::cdn
