// The blocking pool's rule over random sequences of work: no more tasks
// compute at once than its limit, and work that waits, even for work queued
// behind it, gives its place up so every task runs.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <gtest/gtest.h>
#include <rapidcheck.h>
#include <rapidcheck/gtest.h>

#include "runtime/runtime.hpp"

namespace asio = boost::asio;
using runtime::Runtime;

namespace {

class Gate {
 public:
  void open() {
    std::lock_guard lock(m_);
    open_ = true;
    cv_.notify_all();
  }
  void wait() {
    std::unique_lock lock(m_);
    cv_.wait(lock, [&] { return open_; });
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool open_ = false;
};

std::chrono::nanoseconds thread_cpu() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
}

enum class Kind { compute, sleep, wait_for_later };

struct Step {
  Kind kind;
  int ms;
  std::size_t target;  // wait_for_later: the later task awaited
};

struct Seen {
  std::atomic<int> computing{0};
  std::atomic<int> most{0};
  std::atomic<int> done{0};
};

void compute_for(std::chrono::milliseconds cpu, Seen& seen) {
  const int now = ++seen.computing;
  int most = seen.most.load();
  while (now > most && !seen.most.compare_exchange_weak(most, now)) {
  }
  const auto until = thread_cpu() + cpu;
  while (thread_cpu() < until) {
  }
  --seen.computing;
}

template <class P>
bool eventually(P pred) {
  for (int i = 0; i < 60000; ++i) {
    if (pred()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return pred();
}

}  // namespace

RC_GTEST_PROP(BlockingPool, ComputesNoMoreThanItsLimitAndRunsEveryTask, ()) {
  const auto limit = *rc::gen::inRange<std::size_t>(1, 4);
  const auto count = *rc::gen::inRange<std::size_t>(1, 40);
  std::vector<Step> steps;
  for (std::size_t i = 0; i < count; ++i) {
    auto kind = static_cast<Kind>(*rc::gen::inRange(0, 3));
    if (kind == Kind::wait_for_later && i + 1 == count) kind = Kind::sleep;
    const std::size_t target = kind == Kind::wait_for_later ? *rc::gen::inRange(i + 1, count) : 0;
    steps.push_back({kind, *rc::gen::inRange(1, kind == Kind::compute ? 8 : 30), target});
  }

  Seen seen;
  std::vector<std::unique_ptr<Gate>> ended;
  ended.reserve(count);
  for (std::size_t i = 0; i < count; ++i) ended.push_back(std::make_unique<Gate>());
  // Declared last, so it ends first: no task outlives what it touches.
  Runtime rt(Runtime::Options{.worker_threads = 2,
                              .blocking_cap = 512,
                              .blocking_idle = std::chrono::milliseconds(50),
                              .blocking_computing = limit,
                              .blocking_tick = std::chrono::milliseconds(5)});
  for (std::size_t i = 0; i < count; ++i) {
    rt.spawn([](Runtime& rt, Step step, Gate& own, Gate& target, Seen& seen) -> asio::awaitable<void> {
      co_await rt.blocking([&] {
        switch (step.kind) {
          case Kind::compute: compute_for(std::chrono::milliseconds(step.ms), seen); break;
          case Kind::sleep: std::this_thread::sleep_for(std::chrono::milliseconds(step.ms)); break;
          case Kind::wait_for_later: target.wait(); break;
        }
        own.open();
      });
      ++seen.done;
    }(rt, steps[i], *ended[i], *ended[steps[i].target], seen));
  }
  const bool all_ran = eventually([&] { return seen.done == static_cast<int>(count); });
  // Whatever the verdict, nothing may stay waiting when the runtime ends.
  for (auto& g : ended) g->open();
  RC_ASSERT(all_ran);
  RC_ASSERT(seen.most.load() <= static_cast<int>(limit));
}

namespace {

struct Order {
  std::mutex m;
  std::vector<char> seen;
  std::atomic<int> started{0};
  void add(char c) {
    std::lock_guard lock(m);
    seen.push_back(c);
  }
};

void spin(std::chrono::milliseconds cpu) {
  const auto until = thread_cpu() + cpu;
  while (thread_cpu() < until) {
  }
}

// Each a call site of its own, so the pool learns how long each takes.
asio::awaitable<void> long_job(Runtime& rt, Order& order) {
  co_await rt.blocking([&order] {
    ++order.started;
    spin(std::chrono::milliseconds(30));
    order.add('L');
  });
}

asio::awaitable<void> short_job(Runtime& rt, Order& order) {
  co_await rt.blocking([&order] { order.add('S'); });
}

}  // namespace

TEST(BlockingPool, ShortWorkPassesLongWorkQueuedBeforeIt) {
  Order order;
  Runtime rt(Runtime::Options{.worker_threads = 2, .blocking_computing = 1});
  rt.block_on(long_job(rt, order));
  rt.block_on(short_job(rt, order));
  order.seen.clear();
  order.started = 0;
  constexpr int longs = 6;
  std::atomic<int> done{0};
  auto counted = [](asio::awaitable<void> job, std::atomic<int>& done) -> asio::awaitable<void> {
    co_await std::move(job);
    ++done;
  };
  for (int i = 0; i < longs; ++i) rt.spawn(counted(long_job(rt, order), done));
  ASSERT_TRUE(eventually([&] { return order.started >= 1; }));
  rt.spawn(counted(short_job(rt, order), done));
  ASSERT_TRUE(eventually([&] { return done == longs + 1; }));
  std::lock_guard lock(order.m);
  ASSERT_EQ(order.seen.size(), static_cast<std::size_t>(longs + 1));
  // In queue order it would come last; it waits for at most the long work
  // already running when it came, and the next one.
  const auto at = std::find(order.seen.begin(), order.seen.end(), 'S') - order.seen.begin();
  EXPECT_LE(at, 2) << std::string(order.seen.begin(), order.seen.end());
}
