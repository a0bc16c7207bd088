/*
 * Runs a timer coroutine that calls `tell` unless the watch is destroyed first. The constructor
 * spawns it with a copy of `done_`, and the destructor cancels that token, which ends the sleep
 * early.
 */
#include "quiet_watch.hpp"

#include <boost/asio/awaitable.hpp>

#include "runtime/clock.hpp"
#include "runtime/errors.hpp"
#include "runtime/spawn.hpp"

namespace kpm_core::detail {

namespace {

boost::asio::awaitable<void> watch(runtime::Clock* clock, runtime::CancelToken done, std::function<void()> tell) {
  try {
    auto sleeping = clock->sleep_for(quiet_after, done);
    co_await std::move(sleeping);
  } catch (const runtime::Cancelled&) {
    co_return;
  }
  // Cancellation may come after the sleep ended but before this resumes, so the token is checked
  // again.
  if (!done.is_cancelled() && tell) tell();
}

}  // namespace

QuietWatch::QuietWatch(boost::asio::any_io_executor executor, runtime::Clock* clock, std::function<void()> tell) {
  // With nothing to tell, no coroutine is spawned.
  if (!tell) return;
  runtime::Clock* on = clock != nullptr ? clock : &runtime::SystemClock::instance();
  runtime::spawn_on(std::move(executor), watch(on, done_, std::move(tell)), [](std::exception_ptr) {});
}

QuietWatch::~QuietWatch() { done_.cancel(); }

}  // namespace kpm_core::detail
