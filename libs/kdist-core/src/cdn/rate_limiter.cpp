/*
 * Paces work with a virtual-time limiter (GCRA) and puts a switchable byte-rate cap on top of it.
 * The limiter keeps one atomic timestamp, up to which admitted units have used their share, and
 * moves it by compare-and-swap. BandwidthLimiter holds the current limiter and its burst behind a
 * mutex; consume takes a snapshot, cuts the byte count into pieces of at most one burst and awaits
 * them in turn.
 */
#include "kdist-core/cdn/rate_limiter.hpp"

#include <algorithm>
#include <limits>

namespace kdist_core::cdn {

using Nanos = std::chrono::nanoseconds;

// Raising both inputs to at least 1 keeps t_ a nonzero divisor and tau_ non-negative. tau_ is
// computed from t_, so t_ has to be declared first in the class.
RateLimiter::RateLimiter(Nanos emission_interval, std::uint32_t burst, runtime::Clock& clock)
    : t_(std::max(emission_interval, Nanos(1))),
      tau_(t_ * (std::max<std::uint32_t>(burst, 1) - 1)),
      burst_(burst),
      clock_(&clock),
      start_(clock.now()) {}

// Returns nullopt when k units are admitted, otherwise the instant since start_ at which to retry,
// not a duration. With t_ 10 ns and burst 4, tau_ is 30: from tat_ 0, four units at time 0 pass
// and set it to 40; one more then gets 40 + 0 - 30 = 10.
std::optional<Nanos> RateLimiter::try_admit(std::uint64_t k, Nanos now) {
  if (k == 0) return std::nullopt;
  // Beyond the tolerance a request could never pass; the caller keeps pieces
  // within the burst, so this only guards against a stuck wait.
  if (k - 1 > static_cast<std::uint64_t>(tau_.count() / t_.count())) return std::nullopt;
  const std::int64_t w = t_.count() * static_cast<std::int64_t>(k - 1);
  const std::int64_t cost = t_.count() * static_cast<std::int64_t>(k);
  std::int64_t tat = tat_.load(std::memory_order_acquire);
  for (;;) {
    const std::int64_t earliest = std::max<std::int64_t>(0, tat + w - tau_.count());
    if (now.count() < earliest) return Nanos(earliest);
    const std::int64_t next = std::max(tat, now.count()) + cost;
    // A failed exchange reloads tat, so the loop decides again against the newer value.
    if (tat_.compare_exchange_weak(tat, next, std::memory_order_acq_rel)) return std::nullopt;
  }
}

boost::asio::awaitable<void> RateLimiter::admit(std::uint64_t k) {
  for (;;) {
    auto now = std::chrono::duration_cast<Nanos>(clock_->now() - start_);
    auto wait = try_admit(k, now);
    if (!wait) co_return;
    // Others may advance tat_ during the sleep, so the loop asks again on waking.
    auto sleep = clock_->sleep_until(start_ + *wait);
    co_await std::move(sleep);
  }
}

BandwidthLimiter::BandwidthLimiter(std::uint32_t min_burst, runtime::Clock& clock)
    : shared_(std::make_shared<Shared>()), min_burst_(min_burst), clock_(&clock) {}

// Gives 65,536 below a rate of 262,144, then a quarter second of bytes, capped at the larger of
// min_burst and 65,536: rate 1,000,000 with min_burst 1,048,576 gives 250,000.
std::uint32_t BandwidthLimiter::burst_for(std::uint64_t rate, std::uint32_t min_burst) {
  constexpr std::uint32_t small = 65'536;
  if (rate < 262'144) return small;
  const std::uint64_t q = std::min<std::uint64_t>(rate / 4, std::numeric_limits<std::uint32_t>::max());
  const std::uint64_t f = std::max<std::uint64_t>(min_burst, small);
  return static_cast<std::uint32_t>(std::min(q, f));
}

Nanos BandwidthLimiter::interval_for(std::uint64_t rate) {
  const std::uint64_t r = std::min<std::uint64_t>(rate, std::numeric_limits<std::uint32_t>::max());
  const std::int64_t t = 1'000'000'000LL / static_cast<std::int64_t>(std::max<std::uint64_t>(r, 1));
  return Nanos(std::max<std::int64_t>(t, 1));
}

void BandwidthLimiter::set_limit(bool enabled, std::uint64_t bytes_per_sec) {
  std::shared_ptr<RateLimiter> next;
  std::uint32_t burst = 0;
  if (enabled && bytes_per_sec != 0) {
    burst = burst_for(bytes_per_sec, min_burst_);
    next = std::make_shared<RateLimiter>(interval_for(bytes_per_sec), burst, *clock_);
  }
  // Declared outside the locked scope so that the replaced limiter is released after the mutex.
  std::shared_ptr<RateLimiter> old;
  {
    std::lock_guard lock(shared_->mutex);
    old = std::exchange(shared_->limiter, std::move(next));
    shared_->burst = burst;
    shared_->rate = burst ? bytes_per_sec : 0;
  }
}

BandwidthLimiter::Cap BandwidthLimiter::current() const {
  std::lock_guard lock(shared_->mutex);
  return Cap{shared_->limiter, shared_->burst};
}

std::optional<BandwidthLimiter::Limit> BandwidthLimiter::limit() const {
  std::lock_guard lock(shared_->mutex);
  if (!shared_->limiter) return std::nullopt;
  return Limit{shared_->rate, shared_->burst};
}

boost::asio::awaitable<void> BandwidthLimiter::consume(std::uint64_t n) const {
  // Read once: a set_limit during the loop leaves this call on the old rate.
  Cap cap = current();
  if (!cap.limiter || cap.burst == 0) co_return;
  while (n > 0) {
    // A larger piece would exceed try_admit's tolerance and pass unpaced. 150,000 bytes at burst
    // 65,536 go as 65,536, 65,536 and 18,928.
    const std::uint64_t k = std::min<std::uint64_t>(n, cap.burst);
    auto admit = cap.limiter->admit(k);
    co_await std::move(admit);
    n -= k;
  }
}

}  // namespace kdist_core::cdn
