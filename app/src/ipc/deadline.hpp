#pragma once
// Runs work of the runtime to its end from a thread that is not one of the
// runtime's own (a client's reader thread), bounded by a deadline on the
// application's clock. When the deadline passes first, the work is cancelled
// (Asio operations of other libraries with it) and its value, should it still
// arrive, is dropped: nothing is handed out late.
//
//   auto minted = ipc::run_with_deadline(clock, rt, 35s, child_session_token(...));
//   if (!minted) answer_timeout();

#include <chrono>
#include <optional>
#include <utility>

#include <boost/asio/awaitable.hpp>

#include "runtime/cancel.hpp"
#include "runtime/clock.hpp"
#include "runtime/runtime.hpp"

namespace orvane::ipc {

// The same from a coroutine of the runtime.
template <class T>
boost::asio::awaitable<std::optional<T>> within_deadline(runtime::Clock& clock, std::chrono::milliseconds deadline,
                                                         boost::asio::awaitable<T> work) {
  runtime::CancelToken token;
  auto alarm = clock.alarm_at(clock.now() + deadline, [token] { token.cancel(); });
  std::optional<T> value;
  try {
    auto bounded = runtime::cancellable(token, std::move(work));
    T got = co_await std::move(bounded);
    value.emplace(std::move(got));
  } catch (const runtime::Cancelled&) {
    co_return std::nullopt;
  }
  if (token.is_cancelled()) co_return std::nullopt;
  co_return value;
}

template <class T>
std::optional<T> run_with_deadline(runtime::Clock& clock, runtime::Runtime& rt, std::chrono::milliseconds deadline,
                                   boost::asio::awaitable<T> work) {
  auto bounded = within_deadline(clock, deadline, std::move(work));
  return rt.block_on(std::move(bounded));
}

}  // namespace orvane::ipc
