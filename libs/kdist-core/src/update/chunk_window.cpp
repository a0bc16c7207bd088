#include "update/chunk_window.hpp"

#include <algorithm>

namespace kdist_core::update {

ChunkWindow::ChunkWindow(std::size_t floor, cdn::AdaptiveLimit limit, std::size_t ceiling)
    : permits_(0),
      granted_(0),
      limit_(std::move(limit)),
      ceiling_(std::clamp<std::size_t>(ceiling, 1, cdn::AdaptiveLimit::kMax)) {
  const std::size_t start = std::max<std::size_t>(1, std::min(floor, ceiling_));
  granted_.store(start, std::memory_order_release);
  permits_.add_permits(start);
  follow_limit();
}

void ChunkWindow::follow_limit() {
  const auto wanted = std::min(static_cast<std::size_t>(limit_.current()), ceiling_);
  std::size_t have = granted_.load(std::memory_order_acquire);
  while (have < wanted) {
    if (granted_.compare_exchange_weak(have, wanted, std::memory_order_acq_rel)) {
      permits_.add_permits(wanted - have);
      return;
    }
  }
}

boost::asio::awaitable<runtime::Permit> ChunkWindow::acquire() {
  follow_limit();
  auto get = permits_.acquire(1);
  co_return co_await std::move(get);
}

std::optional<runtime::Permit> ChunkWindow::try_acquire() {
  follow_limit();
  return permits_.try_acquire(1);
}

}  // namespace kdist_core::update
