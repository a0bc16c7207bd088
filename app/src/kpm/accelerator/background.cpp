/*
 * Runs accelerator sweeps in the background, over all projects once after start-up and over a
 * single project on request. Both tasks read the preferences first, do the sweep through
 * rt.blocking and tell listeners with the change event. The start-up spawn sets a flag that the
 * single-project spawn tests, so requests made before it are dropped.
 */
#include "kpm/accelerator/background.hpp"

#include <exception>
#include <optional>

#include "core/app_state.hpp"
#include "boundary/accelerator_records.hpp"
#include "kpm/accelerator/prefs.hpp"
#include "kpm/parts.hpp"
#include "kpm/accelerator/sweep.hpp"
#include "logging/logging.hpp"
#include "runtime/clock.hpp"
#include "runtime/runtime.hpp"

namespace orvane::kpm::accelerator {

namespace {

// Nothing to do while the integration is off and nothing is linked; an
// unreadable configuration counts as that.
bool worth_sweeping() {
  auto section = load_prefs();
  // Recorded links count even with the integration off, so a sweep still runs while any are left.
  return section && (section->accelerator.enabled || !section->accelerator.linked.empty());
}

}  // namespace

void spawn_startup_sweep(AppState& state) {
  // Set before the delayed task starts, so single-project checks need not wait for the first
  // sweep.
  state.kpm().background_sweeps.store(true);
  state.runtime.spawn(startup_sweep_task(state.events(), state.runtime, *state.clock));
}

boost::asio::awaitable<void> startup_sweep_task(core::EventSink& events, runtime::Runtime& rt, runtime::Clock& clock) {
  auto waiting = clock.sleep_for(startup_sweep_delay);
  co_await std::move(waiting);
  // Read after the delay, so a preference changed during those 25 seconds still counts.
  if (!worth_sweeping()) co_return;
  std::optional<std::string> panic;
  // This placeholder is never logged: either the sweep's result replaces it, or panic is set and
  // tested first.
  std::expected<SweepReport, std::string> report = std::unexpected(std::string());
  try {
    auto sweeping = rt.blocking([] { return sweep_projects(std::nullopt); });
    report = co_await std::move(sweeping);
  } catch (const std::exception& e) {
    panic = e.what();
  }
  if (panic) {
    LOG_WARN(log_target, "accelerator: startup sweep panicked", {{"error", *panic}});
  } else if (!report) {
    LOG_WARN(log_target, "accelerator: startup sweep failed", {{"error", report.error()}});
  } else {
    // Sent after each successful sweep, even one that changed nothing, unlike in
    // check_project_task.
    events.emit(boundary::accelerator::changed_event);
  }
}

boost::asio::awaitable<void> check_project_task(core::EventSink& events, runtime::Runtime& rt, std::string project) {
  if (!worth_sweeping()) co_return;
  try {
    auto sweeping = rt.blocking([project] { return sweep_projects(std::filesystem::path(project)); });
    auto report = co_await std::move(sweeping);
    if (report && (!report->linked.empty() || !report->unlinked.empty())) {
      events.emit(boundary::accelerator::changed_event);
    }
  } catch (const std::exception&) {
    // A background check has nobody to tell.
  }
}

void spawn_check_project(AppState& state, std::string project) {
  if (!state.kpm().background_sweeps.load()) return;
  // The task keeps references to the event sink and the runtime, so both must outlive it; the
  // project name is moved in.
  state.runtime.spawn(check_project_task(state.events(), state.runtime, std::move(project)));
}

}  // namespace orvane::kpm::accelerator
