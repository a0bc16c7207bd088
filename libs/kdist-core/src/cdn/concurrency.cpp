#include "kdist-core/cdn/concurrency.hpp"

#include <algorithm>

namespace kdist_core::cdn {

AdaptiveLimit::AdaptiveLimit() : state_(std::make_shared<State>()) {}

boost::asio::awaitable<runtime::Permit> AdaptiveLimit::acquire() const {
  // The state outlives the permit: the client holding this limit outlives
  // every request it makes.
  auto get = state_->permits.acquire(1);
  co_return co_await std::move(get);
}

void AdaptiveLimit::on_success() const {
  const std::uint64_t s = state_->successes.fetch_add(1) + 1;
  // One more per success until the CDN first throttles, so a far CDN reaches
  // its limit within a few round trips; after that one per ten.
  if (state_->throttled.load() && s % kIncreaseInterval != 0) return;
  grow();
}

void AdaptiveLimit::on_answered(std::chrono::nanoseconds waited) const {
  if (!state_->throttled.load()) grow();
  State& s = *state_;
  const std::lock_guard lock(s.answers_m);
  s.quickest_now = std::min(s.quickest_now, waited);
  if (++s.answers == kAnswersSeen) {
    s.quickest_before = s.quickest_now;
    s.quickest_now = std::chrono::nanoseconds::max();
    s.answers = 0;
  }
  s.far.store(s.quickest_before && std::min(*s.quickest_before, s.quickest_now) >= kFarAnswer);
}

void AdaptiveLimit::grow() const {
  std::uint64_t cur = state_->current.load();
  do {
    if (cur >= state_->ceiling.load()) return;
  } while (!state_->current.compare_exchange_weak(cur, cur + 1));
  state_->permits.add_permits(1);
}

void AdaptiveLimit::cap(std::uint64_t ceiling) const {
  ceiling = std::clamp(ceiling, kMin, kMax);
  std::uint64_t was = state_->ceiling.load();
  while (ceiling < was && !state_->ceiling.compare_exchange_weak(was, ceiling)) {
  }
  for (std::uint64_t cur = state_->current.load(); cur > ceiling; cur = state_->current.load()) {
    if (!state_->current.compare_exchange_weak(cur, cur - 1)) continue;
    auto permit = state_->permits.try_acquire(1);
    if (!permit) {
      state_->current.fetch_add(1);  // all held: they stay until a throttle
      return;
    }
    permit->forget();
  }
}

void AdaptiveLimit::on_throttled() const {
  state_->throttled.store(true);
  state_->successes.store(0);
  const std::uint64_t c = state_->current.load();
  const std::uint64_t target = std::max(c / 2, kMin);
  for (std::uint64_t i = c > target ? c - target : 0; i > 0; --i) {
    // Take the decrement first, so concurrent throttles never go below the
    // floor together; give it back when no permit is free to withdraw.
    std::uint64_t cur = state_->current.load();
    do {
      if (cur <= kMin) return;
    } while (!state_->current.compare_exchange_weak(cur, cur - 1));
    auto permit = state_->permits.try_acquire(1);
    if (permit) {
      permit->forget();
    } else {
      state_->current.fetch_add(1);
    }
  }
}

}  // namespace kdist_core::cdn
