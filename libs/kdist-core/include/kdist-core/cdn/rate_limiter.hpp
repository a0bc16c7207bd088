#pragma once
// The process-wide download rate cap: a GCRA limiter in which one cell is one
// byte. Copies of a BandwidthLimiter share one cap; every download waits on it
// for the bytes it receives, so the cap is a total over all downloads.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include <boost/asio/awaitable.hpp>

#include "runtime/clock.hpp"

namespace kdist_core::cdn {

// One GCRA instance, made by set_limit and shared by the downloads that
// copied it. Its allowance starts full.
class RateLimiter {
 public:
  using Nanos = std::chrono::nanoseconds;

  RateLimiter(Nanos emission_interval, std::uint32_t burst, runtime::Clock& clock);

  Nanos emission_interval() const { return t_; }
  Nanos tolerance() const { return tau_; }
  std::uint32_t burst() const { return burst_; }

  // One admission test of k bytes at `now` (time since this limiter was
  // made): none when admitted (the allowance is taken), else the earliest
  // time to try again. k that can never be admitted is passed at once.
  std::optional<Nanos> try_admit(std::uint64_t k, Nanos now);

  // Waits on the clock until k bytes (1 to burst) are admitted.
  boost::asio::awaitable<void> admit(std::uint64_t k);

 private:
  Nanos t_;
  Nanos tau_;
  std::uint32_t burst_;
  runtime::Clock* clock_;
  runtime::Clock::time_point start_;
  std::atomic<std::int64_t> tat_{0};  // theoretical arrival time, ns since start_
};

class BandwidthLimiter {
 public:
  // The cap as set, for display and settings.
  struct Limit {
    std::uint64_t bytes_per_sec = 0;
    std::uint64_t burst = 0;
    friend bool operator==(const Limit&, const Limit&) = default;
  };
  // What a download copies out once per received piece of data.
  struct Cap {
    std::shared_ptr<RateLimiter> limiter;  // none: unlimited
    std::uint32_t burst = 0;               // 0 exactly when unlimited
  };

  // Unlimited. `min_burst` is the ceiling the burst reaches at high rates.
  // The clock times the GCRA state and the waits (tests inject one).
  explicit BandwidthLimiter(std::uint32_t min_burst, runtime::Clock& clock = runtime::SystemClock::instance());

  // Disabled or a rate of 0 removes the cap. A new cap starts with a full
  // allowance and applies to running downloads from their next piece.
  void set_limit(bool enabled, std::uint64_t bytes_per_sec);
  // The settings' form: absent (or 0) means no cap.
  void set_limit(std::optional<std::uint64_t> bytes_per_sec) {
    set_limit(bytes_per_sec.has_value(), bytes_per_sec.value_or(0));
  }

  Cap current() const;
  std::optional<Limit> limit() const;
  std::uint32_t min_burst() const { return min_burst_; }

  // Pays for n received bytes: pieces of at most the burst, each admitted in
  // turn on the cap copied now; nothing when unlimited.
  boost::asio::awaitable<void> consume(std::uint64_t n) const;

  // The rules behind set_limit.
  static std::uint32_t burst_for(std::uint64_t rate, std::uint32_t min_burst);
  static std::chrono::nanoseconds interval_for(std::uint64_t rate);

 private:
  struct Shared {
    mutable std::mutex mutex;
    std::shared_ptr<RateLimiter> limiter;
    std::uint32_t burst = 0;
    std::uint64_t rate = 0;
  };
  std::shared_ptr<Shared> shared_;
  std::uint32_t min_burst_;
  runtime::Clock* clock_;
};

}  // namespace kdist_core::cdn
