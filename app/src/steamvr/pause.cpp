#include "steamvr/pause.hpp"

#include <thread>

#include "runtime/clock.hpp"

namespace orvane::steamvr {

Pause::Pause(const runtime::Clock& clock, std::function<void(duration)> sleep)
    : clock_(&clock), sleep_(std::move(sleep)) {}

Pause Pause::real() {
  return Pause(runtime::SystemClock::instance(), [](duration d) { std::this_thread::sleep_for(d); });
}

Pause::time_point Pause::now() const { return clock_->now(); }

}  // namespace orvane::steamvr
