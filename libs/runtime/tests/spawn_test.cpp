#include "runtime/spawn.hpp"

#include <atomic>
#include <chrono>
#include <exception>
#include <latch>
#include <memory>
#include <mutex>
#include <vector>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/system_error.hpp>
#include <gtest/gtest.h>

#include "runtime/runtime.hpp"

namespace asio = boost::asio;

namespace {

// Ends at once, or after waiting an hour for a timer: the wait is how a
// cancellation reaches it.
asio::awaitable<void> body(bool waits) {
  if (!waits) co_return;
  asio::steady_timer timer(co_await asio::this_coro::executor, std::chrono::hours(1));
  co_await timer.async_wait(asio::use_awaitable);
}

bool aborted(std::exception_ptr e) {
  if (!e) return false;
  try {
    std::rethrow_exception(e);
  } catch (const boost::system::system_error& x) {
    return x.code() == asio::error::operation_aborted;
  } catch (...) {
    return false;
  }
}

// The tasks of one owner, each held only by its handle here.
struct Owner {
  std::mutex m;
  std::vector<runtime::CancellableTask> tasks;
};

// Drops its own handle as its last statement, as an owner that hears from
// the task that it is done would: nothing else holds the task then.
asio::awaitable<void> drop_own_handle(std::shared_ptr<Owner> owner, std::size_t i) {
  std::lock_guard lock(owner->m);
  owner->tasks[i] = {};
  co_return;
}

// A task that ends without ever waiting takes one more step after its body
// (Asio resumes it once more and clears its cancellation slot): its signal
// must outlive that step however early the owner lets go of it.
TEST(Spawn, ATaskOutlivesItsHandleUntilItsLastStep) {
  runtime::Runtime rt(4);
  constexpr std::size_t task_count = 500;
  auto owner = std::make_shared<Owner>();
  std::latch ended(task_count);
  {
    std::lock_guard lock(owner->m);  // every handle is in place before any task drops its own
    owner->tasks.resize(task_count);
    for (std::size_t i = 0; i < task_count; ++i) {
      owner->tasks[i] = runtime::spawn_cancellable(rt.executor(), drop_own_handle(owner, i),
                                                   [&ended](std::exception_ptr) { ended.count_down(); });
    }
  }
  ended.wait();
}

// A cancellation before the task's first step, while it waits, and after its
// end: the first two end the wait with operation_aborted, the last is a
// no-op; none ends the process.
TEST(Spawn, ACancellationAtAnyPointEndsTheTaskOnce) {
  runtime::Runtime rt(4);
  constexpr std::ptrdiff_t task_count = 100;
  std::latch ended(3 * task_count);
  std::atomic<std::ptrdiff_t> aborted_waits{0};
  std::atomic<std::ptrdiff_t> ends{0};
  auto count = [&](std::exception_ptr e) {
    if (aborted(e)) ++aborted_waits;
    ++ends;
    ended.count_down();
  };
  std::vector<runtime::CancellableTask> waiting;
  waiting.reserve(static_cast<std::size_t>(task_count));
  for (std::ptrdiff_t i = 0; i < task_count; ++i) {
    runtime::spawn_cancellable(rt.executor(), body(true), count).cancel();  // before it starts
    waiting.push_back(runtime::spawn_cancellable(rt.executor(), body(true), count));
  }
  for (const auto& task : waiting) task.cancel();
  std::vector<runtime::CancellableTask> done;
  done.reserve(static_cast<std::size_t>(task_count));
  std::latch quick_ended(task_count);
  for (std::ptrdiff_t i = 0; i < task_count; ++i) {
    done.push_back(runtime::spawn_cancellable(rt.executor(), body(false), [&](std::exception_ptr e) {
      count(e);
      quick_ended.count_down();
    }));
  }
  quick_ended.wait();
  for (const auto& task : done) task.cancel();  // after the end
  ended.wait();
  EXPECT_EQ(aborted_waits.load(), 2 * task_count);
  EXPECT_EQ(ends.load(), 3 * task_count);
  runtime::CancellableTask{}.cancel();  // an empty handle cancels nothing
}

}  // namespace
