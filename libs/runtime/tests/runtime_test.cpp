#include "runtime/runtime.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <future>
#include <latch>
#include <stdexcept>
#include <thread>

#include "runtime/async_mutex.hpp"
#include "runtime/cancel.hpp"
#include "runtime/semaphore.hpp"

namespace asio = boost::asio;
using runtime::Runtime;

namespace {

// Polls until `pred` holds; false after a generous while (a hang, not a timing).
template <class P>
bool eventually(P pred) {
  for (int i = 0; i < 30000; ++i) {
    if (pred()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return pred();
}

asio::awaitable<void> signal(std::promise<void>* p) {
  p->set_value();
  co_return;
}

TEST(Runtime, BlockingWorkLeavesTheWorkerFree) {
  // One worker: if blocking work held it, the task that releases the work
  // could never run.
  Runtime rt(1);
  std::promise<void> go;
  auto released = go.get_future();
  struct Seen {
    bool blocking_on_worker = true;
    bool resumed_on_worker = false;
  } seen;
  int v = rt.block_on([](Runtime& rt, std::promise<void>* go, std::future<void>* released,
                         Seen* seen) -> asio::awaitable<int> {
    rt.spawn(signal(go));
    int r = co_await rt.blocking([&] {
      seen->blocking_on_worker = rt.in_worker_thread();
      released->wait();
      return 42;
    });
    seen->resumed_on_worker = rt.in_worker_thread();
    co_return r;
  }(rt, &go, &released, &seen));
  EXPECT_EQ(v, 42);
  EXPECT_FALSE(seen.blocking_on_worker);
  EXPECT_TRUE(seen.resumed_on_worker);
}

TEST(Runtime, BlockingPoolGrowsForWorkThatWaitsOnOtherWorkAndShrinksWhenIdle) {
  // Every job waits for all the others: only a pool that starts a thread per
  // waiting job gets through.
  constexpr int kJobs = 64;
  Runtime rt(Runtime::Options{.worker_threads = 2, .blocking_cap = 512, .blocking_idle = std::chrono::milliseconds(20)});
  std::latch all(kJobs);
  std::atomic<int> done{0};
  for (int i = 0; i < kJobs; ++i) {
    rt.spawn([](Runtime& rt, std::latch& all, std::atomic<int>& done) -> asio::awaitable<void> {
      co_await rt.blocking([&] { all.arrive_and_wait(); });
      ++done;
    }(rt, all, done));
  }
  // Passing the latch at all means all 64 ran at once.
  ASSERT_TRUE(eventually([&] { return done == kJobs; }));
  EXPECT_TRUE(eventually([&] { return rt.blocking_threads() == 0; }));
  // And it grows again afterwards.
  EXPECT_EQ(rt.block_on([](Runtime& rt) -> asio::awaitable<int> { co_return co_await rt.blocking([] { return 7; }); }(rt)), 7);
}

TEST(Runtime, ExceptionsCrossTheBlockingPoolAndBlockOn) {
  Runtime rt(2);
  auto task = [](Runtime& rt) -> asio::awaitable<void> {
    co_await rt.blocking([]() -> int { throw std::runtime_error("disk on fire"); });
  };
  try {
    rt.block_on(task(rt));
    FAIL() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "disk on fire");
  }
}

TEST(Runtime, BlockOnRefusesAWorkerThread) {
  Runtime rt(1);
  bool refused = rt.block_on([](Runtime& rt) -> asio::awaitable<bool> {
    try {
      rt.block_on([]() -> asio::awaitable<void> { co_return; }());
    } catch (const std::logic_error&) {
      co_return true;
    }
    co_return false;
  }(rt));
  EXPECT_TRUE(refused);
}

TEST(Runtime, BlockOnFromTheBlockingPool) {
  // Blocking code may call back into asynchronous code.
  Runtime rt(1);
  int v = rt.block_on([](Runtime& rt) -> asio::awaitable<int> {
    co_return co_await rt.blocking(
        [&rt] { return rt.block_on([]() -> asio::awaitable<int> { co_return 5; }()); });
  }(rt));
  EXPECT_EQ(v, 5);
}

asio::awaitable<int> hour_timer() {
  asio::steady_timer t(co_await asio::this_coro::executor, std::chrono::hours(1));
  co_await t.async_wait(asio::use_awaitable);
  co_return 1;
}

asio::awaitable<int> quick() { co_return 3; }

TEST(Runtime, ATokenAbortsAnAsioOperationAtOnce) {
  Runtime rt(2);
  runtime::CancelToken token;
  std::thread canceller([token] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    token.cancel();
  });
  EXPECT_THROW(rt.block_on(runtime::cancellable(token, hour_timer())), runtime::Cancelled);
  canceller.join();
  // Already cancelled: the operation does not start.
  EXPECT_THROW(rt.block_on(runtime::cancellable(token, quick())), runtime::Cancelled);
  // Not cancelled: the result comes through.
  EXPECT_EQ(rt.block_on(runtime::cancellable(runtime::CancelToken{}, quick())), 3);
}

TEST(Runtime, AsioCancellationEndsOurOwnWaits) {
  // cancellable() reaches the mutex through Asio's cancellation slot, not
  // through a token the mutex was given.
  Runtime rt(2);
  runtime::AsyncMutex m;
  auto held = m.lock_blocking();
  runtime::CancelToken token;
  std::thread canceller([token] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    token.cancel();
  });
  auto lock_and_release = [](runtime::AsyncMutex& m) -> asio::awaitable<void> { auto g = co_await m.lock(); };
  EXPECT_THROW(rt.block_on(runtime::cancellable(token, lock_and_release(m))), runtime::Cancelled);
  canceller.join();
  held.unlock();
  EXPECT_TRUE(m.try_lock());
}

}  // namespace
