#pragma once

#include "platform/unique_fd.hpp"

// Closes descriptors on background threads. The last close of a file that
// has been replaced frees its blocks, which on ext4 costs about a
// millisecond per MiB; a file task holds the old file open across the rename
// and hands it here, so that the freeing happens off its permit. Past a few
// dozen waiting, the caller closes its own, so descriptors cannot pile up.
namespace kdist_core::update {

void close_later(platform::UniqueFd fd);

}  // namespace kdist_core::update
