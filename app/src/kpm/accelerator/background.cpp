#include "kpm/accelerator/background.hpp"

#include <atomic>
#include <exception>
#include <optional>

#include "app_state.hpp"
#include "boundary/accelerator_records.hpp"
#include "kpm/accelerator/prefs.hpp"
#include "kpm/accelerator/sweep.hpp"
#include "logging/logging.hpp"
#include "runtime/clock.hpp"
#include "runtime/runtime.hpp"
#include "shell/shell.hpp"

namespace orvane::kpm::accelerator {

namespace {

std::atomic<shell::Shell*> kept_app{nullptr};

// Nothing to do while the integration is off and nothing is linked; an
// unreadable configuration counts as that.
bool worth_sweeping() {
  auto section = load_prefs();
  return section && (section->accelerator.enabled || !section->accelerator.linked.empty());
}

}  // namespace

shell::Shell* app_handle() { return kept_app.load(); }

void spawn_startup_sweep(shell::Shell& app) {
  shell::Shell* empty = nullptr;
  kept_app.compare_exchange_strong(empty, &app);
  auto rt = app.state<runtime::Runtime>();
  if (!rt) return;
  auto state = app.state<AppState>();
  runtime::Clock& clock = state && state->clock ? *state->clock : runtime::SystemClock::instance();
  rt->spawn(startup_sweep_task(app, clock));
}

boost::asio::awaitable<void> startup_sweep_task(shell::Shell& app, runtime::Clock& clock) {
  auto waiting = clock.sleep_for(startup_sweep_delay);
  co_await std::move(waiting);
  if (!worth_sweeping()) co_return;
  auto rt = app.state<runtime::Runtime>();
  if (!rt) co_return;
  std::optional<std::string> panic;
  std::expected<SweepReport, std::string> report = std::unexpected(std::string());
  try {
    auto sweeping = rt->blocking([] { return sweep_projects(std::nullopt); });
    report = co_await std::move(sweeping);
  } catch (const std::exception& e) {
    panic = e.what();
  }
  if (panic) {
    LOG_WARN(log_target, "accelerator: startup sweep panicked", {{"error", *panic}});
  } else if (!report) {
    LOG_WARN(log_target, "accelerator: startup sweep failed", {{"error", report.error()}});
  } else {
    app.emit(boundary::accelerator::changed_event);
  }
}

boost::asio::awaitable<void> check_project_task(shell::Shell& app, std::string project) {
  if (!worth_sweeping()) co_return;
  auto rt = app.state<runtime::Runtime>();
  if (!rt) co_return;
  try {
    auto sweeping = rt->blocking([project] { return sweep_projects(std::filesystem::path(project)); });
    auto report = co_await std::move(sweeping);
    if (report && (!report->linked.empty() || !report->unlinked.empty())) {
      app.emit(boundary::accelerator::changed_event);
    }
  } catch (const std::exception&) {
    // A background check has nobody to tell.
  }
}

void spawn_check_project(std::string project) {
  shell::Shell* app = app_handle();
  if (!app) return;
  if (auto rt = app->state<runtime::Runtime>()) rt->spawn(check_project_task(*app, std::move(project)));
}

}  // namespace orvane::kpm::accelerator
