#pragma once

#include <stdexcept>

namespace runtime {

// Why a wait ended without what it waited for.
enum class WaitFailure { cancelled, closed };

// Thrown by the waits of this library (mutex, semaphore, sleep, token wait)
// when they end early.
class WaitError : public std::runtime_error {
 public:
  WaitError(WaitFailure kind, const char* what) : std::runtime_error(what), kind_(kind) {}
  WaitFailure kind() const noexcept { return kind_; }

 private:
  WaitFailure kind_;
};

// The wait was cancelled, by a CancelToken or by Asio per-operation cancellation.
class Cancelled : public WaitError {
 public:
  Cancelled() : WaitError(WaitFailure::cancelled, "operation cancelled") {}
};

// The semaphore was closed while waiting, or before.
class Closed : public WaitError {
 public:
  Closed() : WaitError(WaitFailure::closed, "semaphore closed") {}
};

}  // namespace runtime
