#pragma once
// A blocking wait that takes its time from a clock, for the SteamVR and Steam
// work that runs on the blocking pool or a thread of its own: the real form
// sleeps, tests pass their ManualClock and a sleep that advances it.

#include <chrono>
#include <functional>
#include <stop_token>

namespace runtime {
class Clock;
}

namespace orvane::steamvr {

class Pause {
 public:
  using duration = std::chrono::steady_clock::duration;
  using time_point = std::chrono::steady_clock::time_point;

  Pause(const runtime::Clock& clock, std::function<void(duration)> sleep);
  // The system clock and a real sleep.
  static Pause real();

  time_point now() const;
  void sleep(duration d) const { sleep_(d); }
  // The real form wakes early once `stop` is requested; a test's runs as the
  // plain one.
  void sleep(duration d, const std::stop_token& stop) const;

 private:
  const runtime::Clock* clock_;
  std::function<void(duration)> sleep_;
  bool real_ = false;
};

}  // namespace orvane::steamvr
