#pragma once
// The descriptors an update keeps open at once, shared out among what holds
// them: its CDN connections, the part and installed files of the chunks in
// its window, its verification and patch jobs, the replaced files it holds
// and those waiting for the background closers. With descriptors to spare,
// each share is what the run takes without a limit; under a low limit every
// share shrinks alike, so the run slows down instead of failing files for
// want of a descriptor.

#include <cstddef>
#include <optional>
#include <system_error>

#include "kdist-core/error.hpp"

namespace kdist_core::update {

struct DescriptorShares {
  std::size_t requests = 0;      // CDN requests at once: a connection each
  std::size_t window = 0;        // the chunk window's ceiling: a part file and the installed file per chunk, at most
  std::size_t window_floor = 0;  // what the window starts with
  std::size_t verifiers = 0;     // verification jobs at once: the file each reads
  std::size_t patchers = 0;      // patch applications at once: the base and the part file
  std::size_t closing = 0;       // replaced files waiting for or being closed by the closers
  std::size_t held = 0;          // replaced files held until the update is recorded
};

// What a run takes with descriptors to spare.
inline constexpr std::size_t kRequestsWanted = 64;
inline constexpr std::size_t kWindowWanted = 64;
inline constexpr std::size_t kWindowFloorWanted = 16;

// Descriptors the process may still open: its limit, less those open now
// and a reserve for the rest of the launcher. None when it has no limit.
std::optional<std::size_t> descriptors_to_spare();

// The shares of `spare` descriptors (none: no limit) for a run of
// `parallelism` workers.
DescriptorShares share_descriptors(std::optional<std::size_t> spare, std::size_t parallelism);

// Whether a failure was for want of a descriptor, in the process or in the
// system.
bool out_of_descriptors(const std::error_code& code);
bool out_of_descriptors(const DistError& error);

}  // namespace kdist_core::update
