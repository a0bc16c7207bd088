#pragma once

#include <optional>

#include <boost/asio/awaitable.hpp>

#include "runtime/cancel.hpp"
#include "runtime/semaphore.hpp"

namespace runtime {

// A fair mutex for coroutines that plain threads can take too (blocking);
// both kinds exclude each other alike. It may be held across co_await.
class AsyncMutex {
 public:
  // Holds the mutex until destroyed or unlock() is called.
  class Guard {
   public:
    Guard() = default;
    bool owns_lock() const noexcept { return permit_.count() != 0; }
    explicit operator bool() const noexcept { return owns_lock(); }
    void unlock() noexcept { permit_.release(); }

   private:
    friend class AsyncMutex;
    explicit Guard(Permit p) : permit_(std::move(p)) {}
    Permit permit_;
  };

  AsyncMutex() : sem_(1) {}

  boost::asio::awaitable<Guard> lock();
  // Throws Cancelled when the token is cancelled before the mutex is ours.
  boost::asio::awaitable<Guard> lock(CancelToken token);
  // For plain threads only: blocking a runtime worker here stalls its tasks.
  Guard lock_blocking();
  std::optional<Guard> try_lock();

 private:
  Semaphore sem_;
};

// A value that is only reached through the mutex guarding it.
template <class T>
class Locked {
 public:
  template <class... A>
  explicit Locked(A&&... a) : value_(std::forward<A>(a)...) {}

  class Access {
   public:
    T& operator*() const noexcept { return *value_; }
    T* operator->() const noexcept { return value_; }

   private:
    friend class Locked;
    Access(AsyncMutex::Guard g, T* v) : guard_(std::move(g)), value_(v) {}
    AsyncMutex::Guard guard_;
    T* value_;
  };

  boost::asio::awaitable<Access> lock() {
    auto lock = mutex_.lock();
    auto guard = co_await std::move(lock);
    co_return Access(std::move(guard), &value_);
  }
  Access lock_blocking() { return Access(mutex_.lock_blocking(), &value_); }

 private:
  AsyncMutex mutex_;
  T value_;
};

}  // namespace runtime
