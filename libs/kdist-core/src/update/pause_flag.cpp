/*
 * Lets a coroutine wait for a pause by checking the flag every 100 ms on a timer, which holds no
 * thread between checks.
 */
#include "kdist-core/update/pause_flag.hpp"

#include <chrono>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace kdist_core::update {

boost::asio::awaitable<void> PauseFlag::wait_paused() const {
  auto exec = co_await boost::asio::this_coro::executor;
  boost::asio::steady_timer timer(exec);
  // A flag already set returns without any wait.
  while (!is_paused()) {
    timer.expires_after(std::chrono::milliseconds(100));
    co_await timer.async_wait(boost::asio::use_awaitable);
  }
}

}  // namespace kdist_core::update
