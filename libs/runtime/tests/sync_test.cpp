/*
 * Checks the semaphore, async mutex, cancel tokens and clocks against real runtimes, with
 * coroutines and plain threads waiting on the same objects. Helper coroutines wait once, write the
 * outcome to a shared Log and count themselves finished, while the test thread drives them by
 * releasing permits, cancelling tokens or advancing a manual clock. Before each step that depends
 * on a queued waiter, most tests poll until the waiter shows up. Where the runtime is declared
 * before the objects its tasks use, a test waits for those tasks to finish, because they hold
 * references to its locals.
 */
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/async_mutex.hpp"
#include "runtime/cancel.hpp"
#include "runtime/clock.hpp"
#include "runtime/runtime.hpp"
#include "runtime/semaphore.hpp"

namespace asio = boost::asio;
using namespace std::chrono_literals;
using runtime::CancelToken;
using runtime::Runtime;
using runtime::Semaphore;

namespace {

// Sleeps 1 ms between tries, so it gives up after at least 30 seconds: a failure means a hang, not
// a slow machine.
template <class P>
bool eventually(P pred) {
  for (int i = 0; i < 30000; ++i) {
    if (pred()) return true;
    std::this_thread::sleep_for(1ms);
  }
  // One last look, for a condition that came true during the final sleep.
  return pred();
}

// What the waiting tasks saw: ids in grant order, and failures.
struct Log {
  // Guards `order` and `errors`; `finished` is atomic so that tests can poll it without the lock.
  std::mutex m;
  std::vector<int> order;
  std::vector<std::string> errors;
  std::atomic<int> finished{0};
  void add(int id) {
    std::lock_guard l(m);
    order.push_back(id);
  }
  void fail(int id, const char* what) {
    std::lock_guard l(m);
    errors.push_back(std::to_string(id) + ": " + what);
  }
  // Returns a copy made under the lock, so a test can compare it while tasks are still appending.
  std::vector<int> granted() {
    std::lock_guard l(m);
    return order;
  }
  std::vector<std::string> failed() {
    std::lock_guard l(m);
    return errors;
  }
};

// Takes n permits, logs its id, and holds them until `release` is cancelled.
asio::awaitable<void> take(Semaphore& s, std::size_t n, int id, Log& log, CancelToken release, CancelToken abort) {
  try {
    auto p = co_await s.acquire(n, abort);
    log.add(id);
    // The permits stay held here, since `p` lives until the end of the try block.
    co_await release.cancelled();
  } catch (const runtime::WaitError& e) {
    // WaitError covers both a cancelled and a closed wait; the logged text tells them apart.
    log.fail(id, e.what());
  }
  // Counted after `p` is gone, so a test that sees the count can rely on the permits being back.
  ++log.finished;
}

// Both permits are taken, then task 1 queues for three and tasks 2 to 5 for one each. Adding a
// third permit serves task 1 alone; its release frees three, which serve 2, 3 and 4, and task 5
// waits for the next release.
TEST(Semaphore, ServesWaitersInOrderAndALargeHeadHoldsBackSmallerOnes) {
  // One worker resumes the tasks in the order they were granted.
  Runtime rt(1);
  Semaphore s(2);
  Log log;
  CancelToken release_big, release_small, never;
  auto first = s.try_acquire(2);
  ASSERT_TRUE(first);
  rt.spawn(take(s, 3, 1, log, release_big, never));
  ASSERT_TRUE(eventually([&] { return s.waiters() == 1; }));
  for (int id = 2; id <= 5; ++id) {
    rt.spawn(take(s, 1, id, log, release_small, never));
    // Waiting for each task to queue before spawning the next fixes the queue order. With task 1
    // already there, the count equals the id just spawned.
    ASSERT_TRUE(eventually([&] { return s.waiters() == static_cast<std::size_t>(id); }));
  }
  first->release();
  // Two permits are free, but the head needs three: nobody behind it passes.
  EXPECT_EQ(s.available(), 2u);
  // try_acquire does not pass the queue either, although one permit would be enough for it.
  EXPECT_FALSE(s.try_acquire(1));
  EXPECT_TRUE(log.granted().empty());
  s.add_permits(1);
  ASSERT_TRUE(eventually([&] { return log.granted().size() == 1; }));
  EXPECT_EQ(s.available(), 0u);
  release_big.cancel();
  ASSERT_TRUE(eventually([&] { return log.granted().size() == 4; }));
  EXPECT_EQ(log.granted(), (std::vector<int>{1, 2, 3, 4}));
  // Task 5 gets its permit after this token is cancelled, so it logs its id and ends without
  // holding on.
  release_small.cancel();
  ASSERT_TRUE(eventually([&] { return log.finished == 5; }));
  EXPECT_EQ(log.granted(), (std::vector<int>{1, 2, 3, 4, 5}));
  EXPECT_EQ(s.available(), 3u);
  EXPECT_TRUE(log.failed().empty());
}

TEST(Semaphore, TryAcquireForgetAndAddPermits) {
  Semaphore s(3);
  {
    auto p = s.try_acquire(2);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->count(), 2u);
    EXPECT_FALSE(s.try_acquire(2));
    // After this the end of the block gives nothing back: of the three permits only the one never
    // taken remains.
    p->forget();
  }
  EXPECT_EQ(s.available(), 1u);        // forgotten permits stay out
  EXPECT_EQ(s.forget_permits(5), 1u);  // only free permits can be forgotten
  EXPECT_EQ(s.available(), 0u);
  s.add_permits(4);
  auto all = s.acquire_blocking(4);
  EXPECT_EQ(s.available(), 0u);
  all.release();
  EXPECT_EQ(s.available(), 4u);
}

TEST(Semaphore, CloseFailsWaitersAndLaterAcquires) {
  Runtime rt(2);
  Semaphore s(0);
  Log log;
  CancelToken never;
  rt.spawn(take(s, 1, 1, log, never, never));
  ASSERT_TRUE(eventually([&] { return s.waiters() == 1; }));
  s.close();
  ASSERT_TRUE(eventually([&] { return log.finished == 1; }));
  EXPECT_EQ(log.failed(), (std::vector<std::string>{"1: semaphore closed"}));
  EXPECT_THROW(s.acquire_blocking(), runtime::Closed);
  EXPECT_THROW(rt.block_on(s.acquire(1)), runtime::Closed);
  // A permit added after the close does not reopen the semaphore.
  s.add_permits(1);
  EXPECT_FALSE(s.try_acquire(1));
}

// Task 1 wants five permits with one free, so it blocks task 2, which wants only one. Cancelling
// task 1 must hand the free permit to task 2 without any release or added permit to trigger it.
TEST(Semaphore, ACancelledWaitEndsAtOnceAndLetsTheQueueMove) {
  Runtime rt(2);
  Semaphore s(1);
  Log log;
  CancelToken abort_big, release, never;
  rt.spawn(take(s, 5, 1, log, never, abort_big));
  ASSERT_TRUE(eventually([&] { return s.waiters() == 1; }));
  rt.spawn(take(s, 1, 2, log, release, never));
  ASSERT_TRUE(eventually([&] { return s.waiters() == 2; }));
  EXPECT_TRUE(log.granted().empty());
  abort_big.cancel();
  // Two workers may log the grant and the failure in either order, so both are awaited.
  ASSERT_TRUE(eventually([&] { return log.granted().size() == 1 && log.failed().size() == 1; }));
  EXPECT_EQ(log.granted(), std::vector<int>{2});
  EXPECT_EQ(log.failed(), (std::vector<std::string>{"1: operation cancelled"}));
  release.cancel();
  ASSERT_TRUE(eventually([&] { return log.finished == 2; }));
  EXPECT_EQ(s.available(), 1u);
  // A token cancelled beforehand refuses even when permits are free.
  EXPECT_THROW(rt.block_on(s.acquire(1, abort_big)), runtime::Cancelled);
  // The refused acquire took no permit.
  EXPECT_EQ(s.available(), 1u);
}

// Holds the lock across a wait on the blocking pool and checks nobody else is inside.
asio::awaitable<void> locked_increments(Runtime& rt, runtime::AsyncMutex& m, int& counter, std::atomic<int>& inside,
                                        std::atomic<int>& overlaps, int rounds) {
  for (int i = 0; i < rounds; ++i) {
    auto g = co_await m.lock();
    // fetch_add returns the count before this entry, so anything but zero means another holder is
    // inside.
    if (inside.fetch_add(1) != 0) ++overlaps;
    int v = counter;
    // Suspends between the read and the write of `counter`, so a second holder would make an
    // increment go missing. The coroutine may also resume on another worker while it holds the
    // lock.
    co_await rt.blocking([] {});
    counter = v + 1;
    // Must come before `g` unlocks at the end of the round, or the next holder could still see a
    // count of one and report a false overlap.
    inside.fetch_sub(1);
  }
}

TEST(AsyncMutex, ExcludesCoroutinesAndThreadsAlike) {
  Runtime rt(4);
  runtime::AsyncMutex m;
  int counter = 0;  // deliberately not atomic
  std::atomic<int> inside{0}, overlaps{0}, tasks_done{0};
  constexpr int task_count = 8, thread_count = 4, round_count = 200;
  for (int t = 0; t < task_count; ++t) {
    rt.spawn([](Runtime& rt, runtime::AsyncMutex& m, int& counter, std::atomic<int>& inside, std::atomic<int>& overlaps,
                std::atomic<int>& done) -> asio::awaitable<void> {
      co_await locked_increments(rt, m, counter, inside, overlaps, round_count);
      ++done;
    }(rt, m, counter, inside, overlaps, tasks_done));
  }
  std::vector<std::thread> threads;
  threads.reserve(thread_count);
  for (int t = 0; t < thread_count; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < round_count; ++i) {
        auto g = m.lock_blocking();
        if (inside.fetch_add(1) != 0) ++overlaps;
        int v = counter;
        // Invites a switch to another thread between the read and the write, to expose a missing
        // exclusion.
        std::this_thread::yield();
        counter = v + 1;
        inside.fetch_sub(1);
      }
    });
  }
  for (auto& t : threads) t.join();
  ASSERT_TRUE(eventually([&] { return tasks_done == task_count; }));
  auto g = m.lock_blocking();
  // (8 + 4) * 200 = 2400; a lower value means that two holders read the same count.
  EXPECT_EQ(counter, (task_count + thread_count) * round_count);
  EXPECT_EQ(overlaps, 0);
}

TEST(AsyncMutex, ACancelledLockEndsAtOnce) {
  Runtime rt(2);
  runtime::AsyncMutex m;
  auto held = m.lock_blocking();
  CancelToken token;
  std::atomic<bool> cancelled{false};
  rt.spawn([](runtime::AsyncMutex& m, CancelToken token, std::atomic<bool>& cancelled) -> asio::awaitable<void> {
    try {
      auto g = co_await m.lock(token);
    } catch (const runtime::Cancelled&) {
      cancelled = true;
    }
  }(m, token, cancelled));
  // Gives the task time to queue, so that the cancellation most likely meets a suspended wait.
  std::this_thread::sleep_for(5ms);
  token.cancel();
  ASSERT_TRUE(eventually([&] { return cancelled.load(); }));
  EXPECT_FALSE(m.try_lock());  // still ours
  held.unlock();
  // Succeeds only if the cancelled waiter is out of the queue and was not handed the lock.
  EXPECT_TRUE(m.try_lock());
}

TEST(CancelToken, CallbacksChildrenAndWaits) {
  CancelToken parent;
  auto child = parent.child();
  int calls = 0, dropped = 0;
  // The registration must be kept: dropping it removes the callback, as `gone` shows below.
  auto reg = parent.on_cancel([&] { ++calls; });
  {
    auto gone = parent.on_cancel([&] { ++dropped; });
  }
  child.cancel();
  EXPECT_TRUE(child.is_cancelled());
  EXPECT_FALSE(parent.is_cancelled());  // a child does not cancel its parent
  EXPECT_EQ(calls, 0);
  // A second direct child of `parent`; the first is already cancelled and could not show that
  // cancellation passes down.
  auto grandchild = parent.child();
  parent.cancel();
  // The repeated cancel must not run the callback again.
  parent.cancel();
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(dropped, 0);
  EXPECT_TRUE(grandchild.is_cancelled());
  int late = 0;
  auto after = parent.on_cancel([&] { ++late; });  // runs at once
  EXPECT_EQ(late, 1);
  EXPECT_THROW(parent.throw_if_cancelled(), runtime::Cancelled);

  Runtime rt(1);
  CancelToken t;
  // The thread cancels its own copy of the token, which ends the wait on `t` because copies share
  // their state.
  std::thread canceller([t] {
    std::this_thread::sleep_for(5ms);
    t.cancel();
  });
  rt.block_on(t.cancelled());
  canceller.join();
  EXPECT_TRUE(t.is_cancelled());
}

asio::awaitable<void> sleep_then(runtime::Clock& c, runtime::Clock::duration d, int id, Log& log, CancelToken token) {
  try {
    co_await c.sleep_for(d, token);
    log.add(id);
  } catch (const runtime::Cancelled& e) {
    log.fail(id, e.what());
  }
  ++log.finished;
}

TEST(ManualClock, AdvanceWakesSleepersInDeadlineOrder) {
  Runtime rt(1);  // resumes the sleepers in the order they were woken
  runtime::ManualClock clock;
  Log log;
  CancelToken never, stop_long;

  auto start = clock.now();
  auto wall = clock.system_now();
  rt.spawn(sleep_then(clock, 1h, 3, log, never));
  rt.spawn(sleep_then(clock, 10min, 1, log, never));
  rt.spawn(sleep_then(clock, 30min, 2, log, never));
  rt.spawn(sleep_then(clock, 24h * 365, 4, log, stop_long));
  // All four must be asleep before time moves, since a relative sleep that started later would get
  // a later deadline.
  clock.wait_for_sleepers(4);
  clock.advance(9min);
  EXPECT_EQ(clock.sleepers(), 4u);
  // 9 + 21 minutes reach the 10 and 30 minute deadlines together. They wake by deadline, not in
  // the order they were spawned.
  clock.advance(21min);
  ASSERT_TRUE(eventually([&] { return log.finished == 2; }));
  EXPECT_EQ(log.granted(), (std::vector<int>{1, 2}));
  clock.advance(2h);
  ASSERT_TRUE(eventually([&] { return log.finished == 3; }));
  EXPECT_EQ(clock.now() - start, 2h + 30min);
  EXPECT_EQ(clock.system_now() - wall, 2h + 30min);
  // A year-long sleep ends at once when its token is cancelled.
  stop_long.cancel();
  ASSERT_TRUE(eventually([&] { return log.finished == 4; }));
  EXPECT_EQ(log.failed(), (std::vector<std::string>{"4: operation cancelled"}));
  EXPECT_EQ(clock.sleepers(), 0u);
  // A deadline already reached does not wait for the next advance.
  rt.block_on(clock.sleep_until(clock.now()));
  rt.block_on(clock.sleep_for(0s));
}

TEST(ManualClock, AlarmsRingOnceDueAndNeverAfterTheirHandleIsDropped) {
  runtime::ManualClock clock;
  std::atomic<int> rang{0}, dropped_rang{0}, past{0};
  auto alarm = clock.alarm_at(clock.now() + 500ms, [&] { ++rang; });
  auto dropped = clock.alarm_at(clock.now() + 500ms, [&] { ++dropped_rang; });
  EXPECT_EQ(clock.sleepers(), 2u);
  // One millisecond short of the deadline, so nothing may ring yet.
  clock.advance(499ms);
  EXPECT_EQ(rang, 0);
  dropped.reset();
  EXPECT_EQ(clock.sleepers(), 1u);
  clock.advance(1ms);
  EXPECT_EQ(rang, 1);
  EXPECT_EQ(dropped_rang, 0);
  alarm.reset();  // after it rang: nothing left to cancel
  auto due = clock.alarm_at(clock.now(), [&] { ++past; });
  EXPECT_EQ(past, 1) << "a deadline already reached rings at once";
  EXPECT_EQ(clock.sleepers(), 0u);

  runtime::SystemClock real;
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
  auto soon = real.alarm_at(real.now() + 5ms, [&] {
    std::lock_guard lock(m);
    done = true;
    // Notifying under the lock keeps the test from waking and destroying `cv` before the call is
    // over.
    cv.notify_all();
  });
  std::unique_lock lock(m);
  cv.wait(lock, [&] { return done; });
}

// At shutdown the runtime's context abandons each suspended coroutine and then withdraws its
// waiter, which is how the owners' queues become empty.
TEST(Runtime, DestroyingItDropsTheWaitsOfItsTasks) {
  // The semaphore, the clock and the token outlive the runtime; the tasks
  // waiting on them go with the runtime (no leak, no late resume).
  Semaphore s(0);
  runtime::ManualClock clock;
  CancelToken never;
  Log log;
  {
    Runtime rt(2);
    rt.spawn(take(s, 1, 1, log, never, never));
    rt.spawn(sleep_then(clock, 1h, 2, log, never));
    rt.spawn(sleep_then(runtime::SystemClock::instance(), 24h, 3, log, never));
    rt.spawn([](CancelToken t) -> asio::awaitable<void> { co_await t.cancelled(); }(never));
    ASSERT_TRUE(eventually([&] { return s.waiters() == 1; }));
    clock.wait_for_sleepers(1);
  }
  EXPECT_EQ(s.waiters(), 0u);
  EXPECT_EQ(clock.sleepers(), 0u);
  // Each of these would resume a task that was still queued. The permit stays free and nothing is
  // counted as finished.
  s.add_permits(1);
  clock.advance(2h);
  never.cancel();
  EXPECT_EQ(s.available(), 1u);
  EXPECT_EQ(log.finished, 0);
}

TEST(SystemClock, SleepsAndIsCancelled) {
  Runtime rt(1);
  auto& clock = runtime::SystemClock::instance();
  auto before = clock.now();
  rt.block_on(clock.sleep_for(2ms));
  // Only the lower bound is checked, as a loaded machine may wake the sleeper late.
  EXPECT_GE(clock.now() - before, 2ms);
  CancelToken token;
  std::thread canceller([token] {
    std::this_thread::sleep_for(5ms);
    token.cancel();
  });
  EXPECT_THROW(rt.block_on(clock.sleep_for(1h, token)), runtime::Cancelled);
  canceller.join();
}

}  // namespace
