#pragma once

#include <cstddef>
#include <memory>
#include <optional>

#include <boost/asio/awaitable.hpp>

#include "runtime/cancel.hpp"
#include "runtime/errors.hpp"

namespace runtime {

class Semaphore;

// Permits held from a Semaphore; given back on destruction unless forgotten.
class Permit {
 public:
  Permit() = default;
  Permit(Permit&& o) noexcept;
  Permit& operator=(Permit&& o) noexcept;
  ~Permit();

  std::size_t count() const noexcept { return count_; }
  // Keeps the permits out of the semaphore for good.
  void forget() noexcept { count_ = 0; }
  // Gives the permits back now.
  void release() noexcept;

 private:
  friend class Semaphore;
  Permit(Semaphore* s, std::size_t n) : sem_(s), count_(n) {}
  Semaphore* sem_ = nullptr;
  std::size_t count_ = 0;
};

// A fair counting semaphore: waiters are served strictly in arrival order,
// so a large request at the head holds back smaller ones behind it. Usable
// from coroutines and, with acquire_blocking, from plain threads. Must
// outlive its permits and waiters.
class Semaphore {
 public:
  explicit Semaphore(std::size_t permits);
  ~Semaphore();
  Semaphore(const Semaphore&) = delete;
  Semaphore& operator=(const Semaphore&) = delete;

  // Waits for n permits. Throws Closed when the semaphore is (or gets)
  // closed, Cancelled when the token or Asio cancellation ends the wait.
  boost::asio::awaitable<Permit> acquire(std::size_t n = 1);
  boost::asio::awaitable<Permit> acquire(std::size_t n, CancelToken token);
  // Blocks the calling (non-runtime) thread; throws Closed.
  Permit acquire_blocking(std::size_t n = 1);
  // Takes n permits only when they are free and nobody waits before us.
  std::optional<Permit> try_acquire(std::size_t n = 1);

  void add_permits(std::size_t n);
  // Removes up to n free permits for good; returns how many were removed.
  std::size_t forget_permits(std::size_t n);
  std::size_t available() const;
  // Fails every waiter and every later acquire with Closed.
  void close();
  bool is_closed() const;
  // How many acquires are waiting (for tests and diagnostics).
  std::size_t waiters() const;

  struct State;

 private:
  friend class Permit;
  std::unique_ptr<State> state_;
};

}  // namespace runtime
