#pragma once

#include <atomic>
#include <cstddef>
#include <optional>

#include <boost/asio/awaitable.hpp>

#include "kdist-core/cdn/concurrency.hpp"
#include "runtime/semaphore.hpp"

namespace kdist_core::update {

// The chunks of all files of a run that are being fetched, or that wait for
// their turn in their file's hash with their bytes still held. Their buffers
// are most of what a run holds, so the window bounds them; it follows the
// CDN's request limit, which owns how many requests are worth making at once,
// so that a limit grown over a far link is not held back by a fixed count. The window never shrinks: a
// throttled limit bounds the fetches itself, and the window then only holds
// chunks already here. At least `floor` chunks, and never more than
// `ceiling` (by default as many as the limit can reach; fewer when the
// process has few descriptors to spare, each chunk of the window holding its
// file open).
class ChunkWindow {
 public:
  ChunkWindow(std::size_t floor, cdn::AdaptiveLimit limit, std::size_t ceiling = cdn::AdaptiveLimit::kMax);

  boost::asio::awaitable<runtime::Permit> acquire();
  // A permit when one is free, without waiting.
  std::optional<runtime::Permit> try_acquire();

  // Grows the window to the limit's current size. Called whenever a chunk
  // has been fetched (a success is what grows the limit), and before every
  // acquire.
  void follow_limit();

  // Permits in circulation (held plus free).
  std::size_t size() const { return granted_.load(std::memory_order_acquire); }

 private:
  runtime::Semaphore permits_;
  std::atomic<std::size_t> granted_;
  cdn::AdaptiveLimit limit_;
  std::size_t ceiling_;
};

}  // namespace kdist_core::update
