/*
 * Pairs a clock with a sleep function, so that deadline loops can run on real or simulated time.
 */
#include "steamvr/pause.hpp"

#include <condition_variable>
#include <mutex>
#include <thread>

#include "runtime/clock.hpp"

namespace orvane::steamvr {

Pause::Pause(const runtime::Clock& clock, std::function<void(duration)> sleep)
    : clock_(&clock), sleep_(std::move(sleep)) {}

Pause Pause::real() {
  Pause pause(runtime::SystemClock::instance(), [](duration d) { std::this_thread::sleep_for(d); });
  pause.real_ = true;
  return pause;
}

void Pause::sleep(duration d, const std::stop_token& stop) const {
  if (!real_) return sleep_(d);
  std::mutex m;
  std::condition_variable_any never;
  std::unique_lock lock(m);
  // The predicate stays false, so a spurious wake-up goes back to waiting; elapsed time or a stop
  // request ends it.
  never.wait_for(lock, stop, d, [] { return false; });
}

Pause::time_point Pause::now() const { return clock_->now(); }

}  // namespace orvane::steamvr
