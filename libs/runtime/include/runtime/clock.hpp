#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>

#include "runtime/awaitable_fwd.hpp"

namespace runtime {

class CancelToken;

// Where long waits take their time from. Code that sleeps or reads the time
// gets a Clock&, so tests can swap in a ManualClock and never sleep. Reading
// the time takes no Asio; awaiting a sleep takes <boost/asio/awaitable.hpp>.
class Clock {
 public:
  using duration = std::chrono::steady_clock::duration;
  using time_point = std::chrono::steady_clock::time_point;
  using SystemTime = std::chrono::system_clock::time_point;

  virtual ~Clock() = default;
  // Monotonic time for deadlines and intervals.
  virtual time_point now() const = 0;
  // Wall-clock time for timestamps and expiry dates.
  virtual SystemTime system_now() const = 0;

  // Sleeps; a cancelled token (or Asio cancellation) ends it with Cancelled.
  Awaitable<void> sleep_for(duration d);
  Awaitable<void> sleep_for(duration d, CancelToken token);
  Awaitable<void> sleep_until(time_point t);
  Awaitable<void> sleep_until(time_point t, CancelToken token);

  // For plain threads that wait on a condition variable: calls `fn` once `t`
  // is reached, on the clock's timer thread (a manual clock: inside
  // advance()), or at once in the caller when `t` has already passed.
  // Dropping the handle cancels it; once the drop returns, `fn` neither runs
  // nor will run. `fn` runs under the clock's lock: keep it short and never
  // call the clock from it.
  [[nodiscard]] std::shared_ptr<void> alarm_at(time_point t, std::move_only_function<void()> fn);

 protected:
  virtual Awaitable<void> do_sleep_until(time_point t, const CancelToken* token) = 0;
  virtual std::shared_ptr<void> do_alarm_at(time_point t, std::move_only_function<void()> fn) = 0;
};

// The real clocks; sleepers are woken by one timer thread.
class SystemClock final : public Clock {
 public:
  SystemClock();
  ~SystemClock() override;
  time_point now() const override;
  SystemTime system_now() const override;

  // The process-wide instance.
  static SystemClock& instance();

 protected:
  Awaitable<void> do_sleep_until(time_point t, const CancelToken* token) override;
  std::shared_ptr<void> do_alarm_at(time_point t, std::move_only_function<void()> fn) override;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// A clock that only moves when told to: advance() wakes every sleeper whose
// deadline it reaches, in deadline order.
class ManualClock final : public Clock {
 public:
  // Starts at an arbitrary fixed steady time and at `start` on the wall clock.
  explicit ManualClock(SystemTime start = SystemTime(std::chrono::seconds(1'700'000'000)));
  ~ManualClock() override;
  time_point now() const override;
  SystemTime system_now() const override;

  void advance(duration d);
  // How many sleepers are waiting.
  std::size_t sleepers() const;
  // Blocks the calling thread until at least n sleepers wait (so a test can
  // advance only once the code under test has gone to sleep).
  void wait_for_sleepers(std::size_t n) const;

 protected:
  Awaitable<void> do_sleep_until(time_point t, const CancelToken* token) override;
  std::shared_ptr<void> do_alarm_at(time_point t, std::move_only_function<void()> fn) override;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace runtime
