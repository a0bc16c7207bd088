// The patch permits of an update and the applications queued for them.

#include "update/patch_lane.hpp"

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <gtest/gtest.h>

#include "runtime/errors.hpp"
#include "runtime/runtime.hpp"

namespace {

using kdist_core::DistError;
using kdist_core::update::PatchLane;
using Result = std::expected<void, DistError>;

// A latch the test can wait on without hanging when it never opens.
struct Gate {
  std::promise<void> p;
  std::shared_future<void> f = p.get_future().share();
  void open() { p.set_value(); }
  bool wait() const { return f.wait_for(std::chrono::seconds(10)) == std::future_status::ready; }
};

boost::asio::awaitable<void> run_one(std::shared_ptr<PatchLane> lane, std::uint64_t size, PatchLane::Apply apply,
                                     std::shared_ptr<std::promise<void>> done) {
  auto run = lane->run(size, std::move(apply));
  auto r = co_await std::move(run);
  EXPECT_TRUE(r);
  done->set_value();
}

struct Gates {
  Gate first_running, first_may_end, second_running, worker_busy;
  bool started_while_busy = false;
};

// Holds the worker thread it runs on until the second application has
// started (or the wait gives up).
boost::asio::awaitable<void> hold_the_worker(std::shared_ptr<Gates> g) {
  g->worker_busy.open();
  g->first_may_end.open();
  g->started_while_busy = g->second_running.wait();
  co_return;
}

// While every worker thread is busy, a freed permit still reaches the next
// waiting application: it starts on the pool thread that freed it.
TEST(PatchLane, AFreedPermitGoesOnWhileEveryWorkerIsBusy) {
  runtime::Runtime rt{1};
  auto lane = std::make_shared<PatchLane>(rt, 1);
  auto g = std::make_shared<Gates>();
  auto first_done = std::make_shared<std::promise<void>>();
  auto second_done = std::make_shared<std::promise<void>>();
  rt.spawn(run_one(
      lane, 10,
      [g]() -> Result {
        g->first_running.open();
        EXPECT_TRUE(g->first_may_end.wait());
        return {};
      },
      first_done));
  ASSERT_TRUE(g->first_running.wait());
  rt.spawn(run_one(
      lane, 10,
      [g]() -> Result {
        g->second_running.open();
        return {};
      },
      second_done));
  for (int i = 0; i < 1000 && lane->waiting() < 1; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  rt.spawn(hold_the_worker(g));
  ASSERT_TRUE(g->worker_busy.wait());
  EXPECT_EQ(first_done->get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);
  EXPECT_EQ(second_done->get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);
  EXPECT_TRUE(g->started_while_busy);
}

// Applications waiting for a permit go largest output first; one permit
// means one at a time.
TEST(PatchLane, TheLargestWaitingOutputGoesFirstOneAtATime) {
  runtime::Runtime rt{2};
  auto lane = std::make_shared<PatchLane>(rt, 1);
  Gate first_running, first_may_end;
  std::mutex m;
  std::vector<std::uint64_t> order;
  int running = 0, most = 0;
  auto record = [&](std::uint64_t size) -> PatchLane::Apply {
    return [&, size]() -> Result {
      {
        std::lock_guard l(m);
        order.push_back(size);
        most = std::max(most, ++running);
      }
      std::lock_guard l(m);
      --running;
      return {};
    };
  };
  std::vector<std::shared_ptr<std::promise<void>>> done;
  done.push_back(std::make_shared<std::promise<void>>());
  rt.spawn(run_one(
      lane, 5,
      [&]() -> Result {
        first_running.open();
        EXPECT_TRUE(first_may_end.wait());
        return {};
      },
      done.back()));
  ASSERT_TRUE(first_running.wait());
  for (std::uint64_t size : {1, 300, 20, 300, 7}) {
    done.push_back(std::make_shared<std::promise<void>>());
    rt.spawn(run_one(lane, size, record(size), done.back()));
  }
  // All five are queued before the first ends.
  for (int i = 0; i < 1000 && lane->waiting() < 5; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_EQ(lane->waiting(), 5u);
  first_may_end.open();
  for (auto& d : done) ASSERT_EQ(d->get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);
  EXPECT_EQ(order, (std::vector<std::uint64_t>{300, 300, 20, 7, 1}));
  EXPECT_EQ(most, 1);
}

// A caller that goes away while it waits (its task cancelled) takes its
// application out of the queue: it never runs.
// `ended` says whether the wait ended by the cancellation.
boost::asio::awaitable<void> run_until_cancelled(std::shared_ptr<PatchLane> lane, PatchLane::Apply apply,
                                                 std::shared_ptr<std::promise<bool>> ended) {
  bool cancelled = false;
  try {
    auto run = lane->run(1, std::move(apply));
    co_await std::move(run);
  } catch (const runtime::Cancelled&) {
    cancelled = true;
  }
  ended->set_value(cancelled);
}

TEST(PatchLane, AnApplicationWhoseCallerWentAwayNeverRuns) {
  runtime::Runtime rt{2};
  auto lane = std::make_shared<PatchLane>(rt, 1);
  auto g = std::make_shared<Gates>();
  auto first_done = std::make_shared<std::promise<void>>();
  rt.spawn(run_one(
      lane, 10,
      [g]() -> Result {
        g->first_running.open();
        EXPECT_TRUE(g->first_may_end.wait());
        return {};
      },
      first_done));
  ASSERT_TRUE(g->first_running.wait());
  auto ran = std::make_shared<std::atomic<bool>>(false);
  auto ended = std::make_shared<std::promise<bool>>();
  auto cancelled = ended->get_future();
  auto strand = boost::asio::make_strand(rt.executor());
  boost::asio::cancellation_signal cancel;
  boost::asio::co_spawn(strand,
                        run_until_cancelled(
                            lane,
                            [ran]() -> Result {
                              ran->store(true);
                              return {};
                            },
                            ended),
                        boost::asio::bind_cancellation_slot(cancel.slot(), boost::asio::detached));
  for (int i = 0; i < 1000 && lane->waiting() < 1; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_EQ(lane->waiting(), 1u);
  boost::asio::post(strand, [&cancel] { cancel.emit(boost::asio::cancellation_type::terminal); });
  ASSERT_EQ(cancelled.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  EXPECT_TRUE(cancelled.get());
  // One more behind it: once it has run, the lane is past the cancelled one.
  auto last_done = std::make_shared<std::promise<void>>();
  rt.spawn(run_one(lane, 1, []() -> Result { return {}; }, last_done));
  g->first_may_end.open();
  ASSERT_EQ(first_done->get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);
  ASSERT_EQ(last_done->get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);
  EXPECT_FALSE(ran->load());
}

}  // namespace
