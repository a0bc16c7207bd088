#pragma once
// The limit on CDN requests in flight: additive increase (one permit per ten
// successes, up to 64), multiplicative decrease (halved per retryable failure,
// never below 1, withdrawing only permits that are free at that moment).
// Until the first throttle it grows by one permit per success, so it doubles
// each round of requests: over a far link a round takes a whole round trip,
// and growing by a tenth of that would keep a distant CDN at a few requests
// for most of a download though nothing ever failed.

#include <atomic>
#include <cstdint>
#include <memory>

#include <boost/asio/awaitable.hpp>

#include "runtime/semaphore.hpp"

namespace kdist_core::cdn {

class AdaptiveLimit {
 public:
  static constexpr std::uint64_t kInitial = 8;
  static constexpr std::uint64_t kMin = 1;
  static constexpr std::uint64_t kMax = 64;
  static constexpr std::uint64_t kIncreaseInterval = 10;

  AdaptiveLimit();

  // One permit per request; dropping it gives the permit back.
  boost::asio::awaitable<runtime::Permit> acquire() const;
  void on_success() const;
  void on_throttled() const;
  // At most `ceiling` requests at once (never fewer than the minimum): the
  // limit grows no further, and permits above it that are free now are
  // withdrawn. For a process with few descriptors to spare, each request
  // being a connection. A ceiling above the one set before changes nothing.
  void cap(std::uint64_t ceiling) const;
  std::uint64_t ceiling() const { return state_->ceiling.load(); }

  // Permits in circulation (held plus free).
  std::uint64_t current() const { return state_->current.load(); }
  std::size_t available() const { return state_->permits.available(); }
  std::uint64_t successes() const { return state_->successes.load(); }

 private:
  struct State {
    runtime::Semaphore permits{kInitial};
    std::atomic<std::uint64_t> current{kInitial};
    std::atomic<std::uint64_t> successes{0};
    std::atomic<std::uint64_t> ceiling{kMax};
    std::atomic<bool> throttled{false};  // since when growth is one per ten
  };
  std::shared_ptr<State> state_;
};

}  // namespace kdist_core::cdn
