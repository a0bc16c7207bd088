#pragma once
// The limit on CDN requests in flight: additive increase (one permit per ten
// successes, up to 64), multiplicative decrease (halved per retryable failure,
// never below 1, withdrawing only permits that are free at that moment).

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

  // Permits in circulation (held plus free).
  std::uint64_t current() const { return state_->current.load(); }
  std::size_t available() const { return state_->permits.available(); }
  std::uint64_t successes() const { return state_->successes.load(); }

 private:
  struct State {
    runtime::Semaphore permits{kInitial};
    std::atomic<std::uint64_t> current{kInitial};
    std::atomic<std::uint64_t> successes{0};
  };
  std::shared_ptr<State> state_;
};

}  // namespace kdist_core::cdn
