/*
 * Thins download reports per item name, holding the lock through the emit so that parallel reports
 * go out in the order they were judged.
 */
#include "kpm/progress.hpp"

#include <algorithm>
#include <memory>

#include "boundary/events.hpp"
#include "core/event_sink.hpp"

namespace orvane::kpm {

void emit_progress(core::EventSink& events, ProgressThrottle& throttle, std::string_view name, std::uint64_t done,
                   std::optional<std::uint64_t> total) {
  std::lock_guard lock(throttle.mutex);
  auto it = throttle.last.find(name);
  const std::uint64_t last = it == throttle.last.end() ? 0 : it->second;
  // A total of 1000 gives steps of 10: after 200, 209 is dropped and 210 sent. Totals below 100
  // would give 0, hence the floor of 1.
  const std::uint64_t step = total ? std::max<std::uint64_t>(*total / 100, 1) : progress_step_unknown_total;
  // `done` may fall below the last value (a restarted download): no overflow
  // in the comparison either way.
  const bool far_enough = done >= last && done - last >= step;
  if (!far_enough && done != 0 && !(total && done == *total)) return;
  if (it == throttle.last.end()) {
    throttle.last.emplace(std::string(name), done);
  } else {
    it->second = done;
  }
  (void)events.emit(progress_event, ProgressPayload{std::string(name), done, total});
}

kpm_core::ProgressFn progress_callback(core::EventSink& events) {
  // Shared, so copies of the callback thin against one table; events is held by reference and must
  // outlive them.
  auto throttle = std::make_shared<ProgressThrottle>();
  return [&events, throttle](std::string_view name, std::uint64_t done, std::optional<std::uint64_t> total) {
    emit_progress(events, *throttle, name, done, total);
  };
}

}  // namespace orvane::kpm
