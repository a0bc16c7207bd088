/*
 * Runs project sweeps off the caller's path and emits the change event from them. The start-up
 * task waits, checks whether there is anything to sweep and logs a failure; the one-project task
 * does the same check without waiting and stays silent. The two spawn functions share the
 * background_sweeps flag: the first sets it, the second does nothing until it is set.
 */
#include "accelerator/background.hpp"

#include <exception>
#include <optional>

#include "accelerator/prefs.hpp"
#include "accelerator/sweep.hpp"
#include "boundary/accelerator_records.hpp"
#include "core/event_sink.hpp"
#include "kpm/parts.hpp"
#include "logging/logging.hpp"
#include "runtime/clock.hpp"
#include "runtime/runtime.hpp"

namespace orvane::accelerator {

namespace {

// Nothing to do while the integration is off and nothing is linked; an
// unreadable configuration counts as that.
bool worth_sweeping() {
  auto section = kpm::read_prefs();
  return section && (section->accelerator.enabled || !section->accelerator.linked.empty());
}

}  // namespace

void spawn_startup_sweep(const kpm::LauncherParts& launcher) {
  // Set when the task is spawned, not when its sweep ends, so project checks can already start
  // during the 25-second wait.
  launcher.kpm.background_sweeps.store(true);
  // The task keeps references to the events, runtime and clock, so these must outlive it.
  launcher.runtime.spawn(
      startup_sweep_task(launcher.events, launcher.runtime, launcher.clock, launcher.kpm.config_lock));
}

boost::asio::awaitable<void> startup_sweep_task(core::EventSink& events, runtime::Runtime& rt, runtime::Clock& clock,
                                                kpm::ConfigLock config_lock) {
  auto waiting = clock.sleep_for(startup_sweep_delay);
  co_await std::move(waiting);
  // Asked after the wait, so a change made to the preferences in those 25 seconds still counts.
  if (!worth_sweeping()) co_return;
  std::optional<std::string> panic;
  // The empty error is a placeholder: the sweep replaces it, or an exception sets panic, which is
  // tested first.
  std::expected<SweepReport, std::string> report = std::unexpected(std::string());
  try {
    auto sweeping = rt.blocking([config_lock] { return sweep_projects(config_lock, std::nullopt); });
    report = co_await std::move(sweeping);
  } catch (const std::exception& e) {
    panic = e.what();
  }
  if (panic) {
    LOG_WARN(log_target, "accelerator: startup sweep panicked", {{"error", *panic}});
  } else if (!report) {
    LOG_WARN(log_target, "accelerator: startup sweep failed", {{"error", report.error()}});
  } else {
    events.emit(boundary::accelerator::changed_event);
  }
}

boost::asio::awaitable<void> check_project_task(core::EventSink& events, runtime::Runtime& rt,
                                                kpm::ConfigLock config_lock, std::string project) {
  if (!worth_sweeping()) co_return;
  try {
    auto sweeping =
        rt.blocking([config_lock, project] { return sweep_projects(config_lock, std::filesystem::path(project)); });
    auto report = co_await std::move(sweeping);
    // A report holding only skipped projects or errors changes no link, so it emits nothing.
    if (report && (!report->linked.empty() || !report->unlinked.empty())) {
      events.emit(boundary::accelerator::changed_event);
    }
  } catch (const std::exception&) {  // NOLINT(bugprone-empty-catch): a background check's failure is dropped unsaid
    // A background check has nobody to tell.
  }
}

void spawn_check_project(const kpm::LauncherParts& launcher, std::string project) {
  if (!launcher.kpm.background_sweeps.load()) return;
  launcher.runtime.spawn(
      check_project_task(launcher.events, launcher.runtime, launcher.kpm.config_lock, std::move(project)));
}

}  // namespace orvane::accelerator
