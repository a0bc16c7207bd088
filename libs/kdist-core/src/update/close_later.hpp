#pragma once

#include <cstddef>
#include <vector>

#include "platform/unique_fd.hpp"

// Closes descriptors on background threads. The last close of a file that
// has been replaced frees its blocks, which waits for the disk (on a file
// system mounted with discard, for the discard of every extent); a file
// task holds the old file open across the rename and hands it here, so that
// the freeing happens off its permit. Past a few dozen waiting, the caller
// closes its own, so descriptors cannot pile up.
namespace kdist_core::update {

// Descriptors handed over one by one that may wait or be in a closer's
// hands at once: past that the caller closes its own.
inline constexpr std::size_t kMaxPendingCloses = 72;

void close_later(platform::UniqueFd fd);
// The same within a tighter bound of `max_pending` (a run's share of the
// descriptors the process may open).
void close_later(platform::UniqueFd fd, std::size_t max_pending);
// Descriptors already held together, closed one after another by one
// background thread: never refused, as they add none to what is open.
void close_later(std::vector<platform::UniqueFd> fds);
// Waits until every descriptor handed over so far is closed; true when any
// was still waiting or being closed.
bool wait_for_closes();

}  // namespace kdist_core::update
