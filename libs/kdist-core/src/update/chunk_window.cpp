#include "update/chunk_window.hpp"

#include <algorithm>

namespace kdist_core::update {

ChunkWindow::ChunkWindow(std::size_t floor, cdn::AdaptiveLimit limit)
    : permits_(floor), granted_(floor), limit_(std::move(limit)) {
  follow_limit();
}

void ChunkWindow::follow_limit() {
  const auto wanted = static_cast<std::size_t>(std::min(limit_.current(), cdn::AdaptiveLimit::kMax));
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
