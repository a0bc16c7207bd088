#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

#include <boost/asio/awaitable.hpp>

#include "runtime/errors.hpp"

namespace runtime {

// A shared cancellation flag. Copies refer to the same flag; cancelling is
// final. Waits of this library that are given a token end with Cancelled.
class CancelToken {
 public:
  CancelToken();

  void cancel() const;
  bool is_cancelled() const noexcept;
  // Throws Cancelled when the token is cancelled.
  void throw_if_cancelled() const;

  // A token that is cancelled with this one (and may be cancelled alone).
  CancelToken child() const;

  // Completes once the token is cancelled. Asio cancellation of the awaiting
  // coroutine ends it with Cancelled.
  boost::asio::awaitable<void> cancelled() const;

  // Keeps a callback registered; destroying it unregisters, waiting for the
  // callback if it is running on another thread at that moment.
  class Registration {
   public:
    Registration() = default;
    Registration(Registration&& o) noexcept;
    Registration& operator=(Registration&& o) noexcept;
    ~Registration();
    void reset();

   private:
    friend class CancelToken;
    Registration(std::weak_ptr<void> state, std::uint64_t id) : state_(std::move(state)), id_(id) {}
    std::weak_ptr<void> state_;
    std::uint64_t id_ = 0;
  };

  // Calls `fn` once when the token is cancelled: at once (on this thread) if
  // it already is, else on the thread that cancels.
  [[nodiscard]] Registration on_cancel(std::move_only_function<void()> fn) const;

  bool operator==(const CancelToken& o) const noexcept { return state_ == o.state_; }

 private:
  struct State;
  std::shared_ptr<State> state_;
};

namespace detail {
boost::asio::awaitable<void> run_cancellable(CancelToken token, boost::asio::awaitable<void> op);
}

// Runs `op` so that cancelling `token` cancels the Asio operation it is
// waiting on (terminal cancellation), then ends it with Cancelled. For Asio
// operations of other libraries (sockets, timers, transfers) that know
// nothing of tokens. The operation runs on a strand of the caller's executor;
// only the token cancels it (Asio cancellation of the caller does not).
template <class T>
boost::asio::awaitable<T> cancellable(CancelToken token, boost::asio::awaitable<T> op) {
  // Awaitables are made in their own statements: g++ 12 mishandles
  // temporaries that share a full-expression with co_await.
  if constexpr (std::is_void_v<T>) {
    auto run = detail::run_cancellable(std::move(token), std::move(op));
    co_await std::move(run);
  } else {
    std::optional<T> out;
    auto store = [](boost::asio::awaitable<T> o, std::optional<T>* dst) -> boost::asio::awaitable<void> {
      auto v = co_await std::move(o);
      dst->emplace(std::move(v));
    }(std::move(op), &out);
    auto run = detail::run_cancellable(std::move(token), std::move(store));
    co_await std::move(run);
    co_return std::move(*out);
  }
}

}  // namespace runtime
