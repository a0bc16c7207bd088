/*
 * Admits chunks in two steps, a permit that counts the chunk and then a charge for its bytes. Both
 * totals are atomics moved by compare-and-swap, while a mutex guards only the list of those
 * waiting for room. Giving the permit back does not end the charge: that takes a let_go of the
 * same bytes.
 */
#include "update/chunk_window.hpp"

#include <algorithm>

namespace kdist_core::update {

ChunkWindow::ChunkWindow(std::size_t floor, cdn::AdaptiveLimit limit, std::size_t ceiling, std::uint64_t budget)
    : permits_(0),
      granted_(0),
      limit_(std::move(limit)),
      ceiling_(std::clamp<std::size_t>(ceiling, 1, cdn::AdaptiveLimit::kMax)),
      budget_(std::max<std::uint64_t>(1, budget)) {
  // The ceiling wins over the floor: a floor of 16 under a ceiling of 10 starts with 10 permits.
  const std::size_t start = std::max<std::size_t>(1, std::min(floor, ceiling_));
  granted_.store(start, std::memory_order_release);
  permits_.add_permits(start);
  follow_limit();
}

void ChunkWindow::follow_limit() {
  const auto wanted = std::min(static_cast<std::size_t>(limit_.current()), ceiling_);
  std::size_t have = granted_.load(std::memory_order_acquire);
  while (have < wanted) {
    // Only the caller whose exchange succeeds adds the difference, so growing from 16 to 24 adds 8
    // permits once, however many race here.
    if (granted_.compare_exchange_weak(have, wanted, std::memory_order_acq_rel)) {
      permits_.add_permits(wanted - have);
      return;
    }
  }
}

bool ChunkWindow::try_charge(std::uint64_t bytes) {
  const std::uint64_t budget = this->budget();
  auto now = charged_.load(std::memory_order_acquire);
  // An empty window takes a chunk of any size, or one above the budget would wait forever. As
  // charge() may pass the budget, `now <= budget` keeps the unsigned subtraction from wrapping.
  while (now == 0 || (now <= budget && bytes <= budget - now)) {
    if (charged_.compare_exchange_weak(now, now + bytes, std::memory_order_acq_rel)) return true;
  }
  return false;
}

void ChunkWindow::charge(std::uint64_t bytes) { charged_.fetch_add(bytes, std::memory_order_acq_rel); }

void ChunkWindow::let_go(std::uint64_t bytes) {
  charged_.fetch_sub(bytes, std::memory_order_acq_rel);
  std::vector<std::shared_ptr<runtime::Semaphore>> woken;
  {
    const std::lock_guard lock(waiting_m_);
    woken.swap(waiting_);
  }
  // All waiters retry; those that still find no room register again.
  for (const auto& w : woken) w->add_permits(1);
}

// A waiter tries under the lock it registers under, and let_go takes that
// lock after its bytes are gone: no wake-up is lost.
boost::asio::awaitable<void> ChunkWindow::room_for(std::uint64_t bytes) {
  for (;;) {
    auto wake = std::make_shared<runtime::Semaphore>(0);
    {
      const std::lock_guard lock(waiting_m_);
      if (try_charge(bytes)) co_return;
      waiting_.push_back(wake);
    }
    // A wake-up given before this wait stays in the semaphore as a permit.
    auto woken = wake->acquire(1);
    (void)co_await std::move(woken);
  }
}

boost::asio::awaitable<runtime::Permit> ChunkWindow::acquire(std::uint64_t bytes) {
  follow_limit();
  auto get = permits_.acquire(1);
  auto permit = co_await std::move(get);
  auto room = room_for(bytes);
  co_await std::move(room);
  co_return permit;
}

std::optional<runtime::Permit> ChunkWindow::try_acquire(std::uint64_t bytes) {
  follow_limit();
  auto permit = permits_.try_acquire(1);
  if (!permit) return std::nullopt;
  if (!try_charge(bytes)) return std::nullopt;  // the permit goes back
  return permit;
}

}  // namespace kdist_core::update
