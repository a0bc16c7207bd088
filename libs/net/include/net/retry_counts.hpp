#pragma once
// How patient each client that retries is. The rule itself (which failures
// are asked again, the doubling, the jitter, the server's Retry-After and
// its floor) is net/retry.hpp's; only these numbers differ by road, and each
// says why it is what it is.

#include <chrono>
#include <cstdint>

namespace net::http {

struct RetryCounts {
  // The first back-off step; doubled each time, capped at 30 s, and given a
  // jitter of up to itself.
  std::chrono::milliseconds base;
  // The back-off delays at most: a request is sent at most steps + 1 times
  // where each failure takes a step.
  std::uint32_t steps;
  // A server's Retry-After is cut to this, so a huge one neither stalls the
  // road for ever nor overflows a timer.
  std::chrono::seconds longest_retry_after;
};

namespace retry_counts {

using std::chrono::milliseconds;
using std::chrono::seconds;

// CDN chunks and patch deltas: 0.5, 1, 2 and 4 s. A Retry-After takes no
// step and may ask for up to an hour: a pause or a cancel drops the wait,
// and an update would rather wait for a busy CDN than fail.
inline constexpr RetryCounts cdn_blob{milliseconds(500), 4, seconds(3600)};

// Depot and patch manifests: the chunks' steps, but nothing cancels these
// fetches, so each Retry-After takes a step and is cut to a minute.
inline constexpr RetryCounts content_manifest{cdn_blob.base, cdn_blob.steps, seconds(60)};

// Package listings: a project's load waits for every listing, so a busy
// registry gets the chunks' steps and a minute's Retry-After at most, and a
// cached listing stands in after that.
inline constexpr RetryCounts package_listing{milliseconds(500), 4, seconds(60)};

// Package archives: as the listings; a cut transfer resumes where it ended,
// so a try costs only what is still missing.
inline constexpr RetryCounts package_archive{milliseconds(500), 4, seconds(60)};

// The service's reads (library, branches, version manifest) that never
// reached the service or were cut: the user waits on them, so no longer than
// the chunks' steps.
inline constexpr RetryCounts service_read{milliseconds(500), 4, seconds(60)};

// Publishing's upload of the archive or of one part: at most four PUTs,
// pausing at least 1, 2 and 4 s. Each is the whole body to a pre-signed
// address, so one the storage received in part is replaced by the next.
inline constexpr RetryCounts publish_upload{milliseconds(1000), 3, seconds(60)};

}  // namespace retry_counts

}  // namespace net::http
