#pragma once
// The sweeps nobody waits for: once shortly after start-up, and for one
// project each time the package manager records it as opened. The
// application handle they emit through is kept in a set-once cell, so code
// without the shell (the project commands) can start them.

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <string>

namespace runtime {
class Clock;
}
namespace shell {
class Shell;
}

namespace orvane::kpm::accelerator {

inline constexpr std::chrono::seconds startup_sweep_delay{25};

// Keeps the handle when the cell is still empty and starts the start-up
// sweep, which waits on AppState's clock.
void spawn_startup_sweep(shell::Shell& app);
// The handle kept, or null before start-up.
shell::Shell* app_handle();

// Waits, then sweeps every project when the integration is on or links are
// recorded; emits the change event on success.
boost::asio::awaitable<void> startup_sweep_task(shell::Shell& app, runtime::Clock& clock);
// Sweeps the one project; emits the change event only when it linked or
// unlinked something. Failures are dropped.
boost::asio::awaitable<void> check_project_task(shell::Shell& app, std::string project);
// Starts check_project_task when the handle is kept.
void spawn_check_project(std::string project);

}  // namespace orvane::kpm::accelerator
