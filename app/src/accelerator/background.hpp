#pragma once
// The sweeps nobody waits for: once shortly after start-up, and for one
// project each time the package manager records it as opened (only once the
// start-up sweep was started, so a back end without its background work
// starts none).

#include <chrono>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "kpm/launcher_parts.hpp"
#include "kpm/prefs.hpp"

namespace runtime {
class Clock;
class Runtime;
}
namespace orvane::core {
class EventSink;
}

namespace orvane::accelerator {

inline constexpr std::chrono::seconds startup_sweep_delay{25};

// Starts the start-up sweep, which waits on the launcher's clock.
void spawn_startup_sweep(const kpm::LauncherParts& launcher);

// Waits, then sweeps every project when the integration is on or links are
// recorded; emits the change event on success.
boost::asio::awaitable<void> startup_sweep_task(core::EventSink& events, runtime::Runtime& rt, runtime::Clock& clock,
                                                kpm::ConfigLock config_lock);
// Sweeps the one project; emits the change event only when it linked or
// unlinked something. Failures are dropped.
boost::asio::awaitable<void> check_project_task(core::EventSink& events, runtime::Runtime& rt,
                                                kpm::ConfigLock config_lock, std::string project);
// Starts check_project_task once the start-up sweep was started.
void spawn_check_project(const kpm::LauncherParts& launcher, std::string project);

}  // namespace orvane::accelerator
