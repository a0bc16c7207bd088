#pragma once
// The limit on CDN requests in flight: additive increase (one permit per ten
// successes, up to 64), multiplicative decrease (halved per retryable failure,
// never below 1, withdrawing only permits that are free at that moment).
// Until the first throttle it grows by one permit per success and one per
// answer (a response's head with a success status), so it triples each round
// of requests: over a far link a round takes several round trips (a fresh
// connection's handshakes, then its slow start), and growing by a tenth of
// that would keep a distant CDN at a few requests for most of a download
// though nothing ever failed.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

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
  // A request's answer has begun with a success status, `waited` after the
  // request was sent: before the first throttle that is one more permit, so
  // a far CDN's requests grow while their first bodies still arrive. The
  // wait tells how far the CDN is.
  void on_answered(std::chrono::nanoseconds waited) const;
  // Every answer of the last kAnswersSeen or more came after kFarAnswer or
  // more: each request then spends most of its time with little of its body
  // here. The quickest answers decide, so a busy machine, whose answers are
  // late now and then, does not make a near CDN far.
  bool far() const { return state_->far.load(); }
  static constexpr std::chrono::milliseconds kFarAnswer{50};
  static constexpr std::uint64_t kAnswersSeen = 16;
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
  // One more permit, up to the ceiling.
  void grow() const;

  struct State {
    runtime::Semaphore permits{kInitial};
    std::atomic<std::uint64_t> current{kInitial};
    std::atomic<std::uint64_t> successes{0};
    std::atomic<std::uint64_t> ceiling{kMax};
    std::atomic<bool> throttled{false};  // since when growth is one per ten
    // The quickest answer of the answers counted now (fewer than
    // kAnswersSeen) and of the kAnswersSeen before them (none at first).
    std::mutex answers_m;
    std::uint64_t answers = 0;
    std::chrono::nanoseconds quickest_now = std::chrono::nanoseconds::max();
    std::optional<std::chrono::nanoseconds> quickest_before;
    std::atomic<bool> far{false};
  };
  std::shared_ptr<State> state_;
};

}  // namespace kdist_core::cdn
