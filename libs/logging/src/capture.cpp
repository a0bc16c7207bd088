/*
 * Collects events in memory while a capture lives. The constructor installs a core whose only
 * output is a sink appending owned copies to a mutex-guarded list; the destructor reinstalls the
 * core it displaced, so nested captures must end in reverse order of creation.
 */
#include "logging/capture.hpp"

#include "core.hpp"

namespace logging {

std::optional<std::string> CapturedEvent::field(std::string_view name) const {
  for (const auto& [k, v] : fields)
    if (k == name) return v;
  return std::nullopt;
}

LogCapture::LogCapture(Filter filter) : shared_(std::make_shared<Shared>()) {
  auto core = std::make_shared<detail::Core>();
  core->filter = std::make_shared<detail::ReloadableFilter>(std::move(filter));
  // Holding the shared state by value lets an event still in flight finish after the capture is
  // gone.
  core->event_sink = [shared = shared_](const EventView& ev, std::chrono::system_clock::time_point) {
    CapturedEvent e{ev.level, std::string(ev.target), std::string(ev.message), {}};
    for (const Field& f : ev.fields) {
      std::string v;
      // Formatted before the lock is taken, so a slow formatter does not hold up readers.
      f.value.format(v);
      e.fields.emplace_back(std::string(f.name), std::move(v));
    }
    std::lock_guard lock(shared->mu);
    shared->events.push_back(std::move(e));
  };
  reload_ = LogReload(core->filter);
  previous_ = detail::exchange_core(std::move(core));
}

LogCapture::~LogCapture() { detail::exchange_core(std::static_pointer_cast<detail::Core>(previous_)); }

std::vector<CapturedEvent> LogCapture::events() const {
  std::lock_guard lock(shared_->mu);
  return shared_->events;
}

std::vector<CapturedEvent> LogCapture::find(std::string_view message) const {
  std::vector<CapturedEvent> out;
  std::lock_guard lock(shared_->mu);
  for (const auto& e : shared_->events)
    if (e.message == message) out.push_back(e);
  return out;
}

}  // namespace logging
