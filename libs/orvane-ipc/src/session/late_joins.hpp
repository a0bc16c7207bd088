#pragma once
// Threads whose owner went on that very thread: a thread cannot join
// itself, so its handle is kept here and joined when the process exits,
// before the process clock and the logging such a thread may still use go.

#include <thread>

namespace orvane_ipc::session {

// Made before the first owner that may need it (so its exit step comes
// before the clock's end); cheap to call again.
void prepare_late_joins();
// Keeps `thread`, still running its last steps, until the exit joins it.
void join_at_exit(std::thread thread);

}  // namespace orvane_ipc::session
