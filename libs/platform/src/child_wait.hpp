#pragma once

#include <sys/types.h>

namespace platform::detail {

// Reaps a child spawned detached once it ends, on a thread that the
// process's exit stops and joins (a child still running then is left to
// init).
void reap_in_background(pid_t pid);

}  // namespace platform::detail
