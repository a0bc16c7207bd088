/*
 * Sends a notice when an answer takes longer than quiet_after, and a second one when the answer
 * then arrives. The constructor spawns a coroutine that sleeps on the clock; answered() or the
 * destructor cancels that sleep. Both sides share a QuietSaid, whose mutex also covers the calls
 * to tell, so the quiet notice comes before the answered one.
 */
#include "downloads/quiet_watch.hpp"

#include <boost/asio/awaitable.hpp>

#include "runtime/clock.hpp"
#include "runtime/errors.hpp"
#include "runtime/spawn.hpp"

namespace kpm_core::detail {

namespace {

boost::asio::awaitable<void> watch(runtime::Clock* clock, runtime::CancelToken done, QuietWatch::Tell tell,
                                   std::shared_ptr<QuietSaid> said) {
  try {
    auto sleeping = clock->sleep_for(quiet_after, done);
    co_await std::move(sleeping);
  } catch (const runtime::Cancelled&) {
    co_return;
  }
  std::lock_guard lock(said->mutex);
  // Checked again under the lock, because the answer may arrive just after the sleep ends.
  if (said->answered || done.is_cancelled()) co_return;
  said->quiet = true;
  tell(quiet_notice);
}

}  // namespace

QuietWatch::QuietWatch(boost::asio::any_io_executor executor, runtime::Clock* clock, Tell tell)
    : tell_(std::move(tell)) {
  if (!tell_) return;
  runtime::Clock* on = clock != nullptr ? clock : &runtime::SystemClock::instance();
  runtime::spawn_on(std::move(executor), watch(on, done_, tell_, said_), [](std::exception_ptr) {});
}

QuietWatch::~QuietWatch() { done_.cancel(); }

void QuietWatch::answered() {
  done_.cancel();
  std::lock_guard lock(said_->mutex);
  said_->answered = true;
  // Without an earlier quiet notice, the answer passes silently.
  if (said_->quiet && tell_) tell_(answered_notice);
}

}  // namespace kpm_core::detail
