#pragma once

// The one suspension point every wait of this library goes through: a
// Waiter is completed exactly once, by its owner (granted, closed) or by
// cancellation, and resumes its coroutine on the coroutine's own executor.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include <boost/asio/awaitable.hpp>

#include "runtime/cancel.hpp"

namespace runtime::detail {

enum class WaitResult { granted, cancelled, closed };

class Waiter {
 public:
  virtual ~Waiter() = default;

  // Ends the wait; false if it had already ended. Never resumes inline, so
  // owners may call it under their own lock.
  bool complete(WaitResult r);
  // Cancellation asks the owner to take the waiter out of its queue and
  // complete it with `cancelled` if it is still queued.
  virtual void withdraw() { complete(WaitResult::cancelled); }
  // Drops a suspended coroutine without resuming it (its owner is going away).
  void abandon();

  void set_resume(std::move_only_function<void(WaitResult)> fn);
  std::optional<WaitResult> result() const;

 private:
  mutable std::mutex m_;
  std::optional<WaitResult> result_;
  std::move_only_function<void(WaitResult)> resume_;
};

// Suspends until `w` completes. While suspended, only the owner's queue keeps
// `w` alive. A token and the coroutine's Asio cancellation slot withdraw it.
boost::asio::awaitable<WaitResult> suspend(std::shared_ptr<Waiter> w, const CancelToken* token);

// The same for a plain thread: blocks until `w` completes.
WaitResult wait_blocking(const std::shared_ptr<Waiter>& w);

// Throws the error for a result other than `granted`.
void throw_unless_granted(WaitResult r);

}  // namespace runtime::detail
