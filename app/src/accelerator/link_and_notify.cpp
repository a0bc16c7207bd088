/*
 * Sweeps on the blocking pool and emits the change event only when the sweep yields a report; an
 * error goes back to the caller without one.
 */
#include "accelerator/link_and_notify.hpp"

#include "boundary/accelerator_records.hpp"
#include "core/event_sink.hpp"

namespace orvane::accelerator {

boost::asio::awaitable<std::expected<SweepReport, std::string>> link_and_notify(
    core::EventSink& events, runtime::Runtime& rt, kpm::ConfigLock config_lock,
    std::optional<std::filesystem::path> project) {
  auto sweeping = on_pool(rt, [config_lock, project] { return sweep_projects(config_lock, project); });
  auto report = co_await std::move(sweeping);
  if (report) events.emit(boundary::accelerator::changed_event);
  co_return report;
}

}  // namespace orvane::accelerator
