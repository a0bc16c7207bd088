#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "kdist-core/cdn/concurrency.hpp"
#include "runtime/semaphore.hpp"

namespace kdist_core::update {

// The chunks of all files of a run that are being fetched, or that wait for
// their turn in their file's hash with their bytes still held. Their buffers
// are most of what a run holds, so the window bounds them, two ways.
//
// By count: it follows the CDN's request limit, which owns how many requests
// are worth making at once, so that a limit grown over a far link is not
// held back by a fixed count. The count never shrinks: a throttled limit
// bounds the fetches itself, and the window then only holds chunks already
// here. At least `floor` chunks, and never more than `ceiling` (by default
// as many as the limit can reach; fewer when the process has few descriptors
// to spare, each chunk of the window holding its file open).
//
// By the bytes they hold: a chunk is charged its size from the moment it
// starts (its body, then its plaintext, will hold that much) until its
// buffer goes back, and its size again while its body is decoded beside its
// plaintext; no chunk starts while that would take the charges past the
// budget. So the chunks of a run hold no more than the budget (and the
// decoding at once past it), and a depot of smaller chunks has more of them
// in flight. From a far CDN (its answers slow to come) the budget is
// doubled: there a chunk's body arrives over seconds, so most of its charge
// is bytes not here yet, while round trips and losses make each request
// slow, so that the number in flight sets the speed.
class ChunkWindow {
 public:
  // The bytes the window's chunks may be charged: fourteen chunks of 4 MiB.
  // Measured on the loopback CDN, the installs of 2 and 4 GiB then peak at
  // 160 to 180 MiB, where a window of 64 chunks took 270 to 350 MiB.
  static constexpr std::uint64_t kBudget = std::uint64_t{56} << 20;
  // From a far CDN: twenty-eight chunks of 4 MiB. Measured 100 ms away, the
  // 512 MiB install then peaks at 144 to 165 MiB.
  static constexpr std::uint64_t kFarFactor = 2;

  ChunkWindow(std::size_t floor, cdn::AdaptiveLimit limit, std::size_t ceiling = cdn::AdaptiveLimit::kMax,
              std::uint64_t budget = kBudget);

  // A permit for a chunk of `bytes`, once one is free and the charges leave
  // room for it; the chunk is charged `bytes` from then on. A chunk larger
  // than the budget goes when nothing else is charged.
  boost::asio::awaitable<runtime::Permit> acquire(std::uint64_t bytes);
  // The same without waiting: none when either is short now.
  std::optional<runtime::Permit> try_acquire(std::uint64_t bytes);

  // Grows the window to the limit's current size. Called whenever a chunk
  // has been fetched (a success is what grows the limit), and before every
  // acquire.
  void follow_limit();

  // Charges outside acquire: one taken only when it fits now (a slot handed
  // on to another chunk), one taken whatever the charges (a body being
  // decoded, whose bytes are here already), and their end.
  bool try_charge(std::uint64_t bytes);
  void charge(std::uint64_t bytes);
  void let_go(std::uint64_t bytes);

  // Permits in circulation (held plus free).
  std::size_t size() const { return granted_.load(std::memory_order_acquire); }
  std::uint64_t charged() const { return charged_.load(std::memory_order_acquire); }
  // The bytes its chunks may be charged now: more from a far CDN.
  std::uint64_t budget() const { return limit_.far() ? budget_ * kFarFactor : budget_; }

 private:
  // Charges `bytes` once they fit.
  boost::asio::awaitable<void> room_for(std::uint64_t bytes);

  runtime::Semaphore permits_;
  std::atomic<std::size_t> granted_;
  cdn::AdaptiveLimit limit_;
  std::size_t ceiling_;
  std::uint64_t budget_;
  std::atomic<std::uint64_t> charged_{0};
  // Each waiter for room wakes on a permit of its own semaphore, in turn.
  std::mutex waiting_m_;
  std::vector<std::shared_ptr<runtime::Semaphore>> waiting_;
};

}  // namespace kdist_core::update
