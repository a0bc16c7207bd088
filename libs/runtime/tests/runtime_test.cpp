#include "runtime/runtime.hpp"

#include <atomic>
#include <condition_variable>
#include <future>
#include <latch>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <thread>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <gtest/gtest.h>

#include "runtime/async_mutex.hpp"
#include "runtime/cancel.hpp"
#include "runtime/semaphore.hpp"
#include "test-support/http_server.hpp"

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
  int v = rt.block_on(
      [](Runtime& rt, std::promise<void>* go, std::future<void>* released, Seen* seen) -> asio::awaitable<int> {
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
  constexpr int job_count = 64;
  Runtime rt(
      Runtime::Options{.worker_threads = 2, .blocking_cap = 512, .blocking_idle = std::chrono::milliseconds(20)});
  std::latch all(job_count);
  std::atomic<int> done{0};
  for (int i = 0; i < job_count; ++i) {
    rt.spawn([](Runtime& rt, std::latch& all, std::atomic<int>& done) -> asio::awaitable<void> {
      co_await rt.blocking([&] { all.arrive_and_wait(); });
      ++done;
    }(rt, all, done));
  }
  // Passing the latch at all means all 64 ran at once.
  ASSERT_TRUE(eventually([&] { return done == job_count; }));
  EXPECT_TRUE(eventually([&] { return rt.blocking_threads() == 0; }));
  // And it grows again afterwards.
  EXPECT_EQ(
      rt.block_on([](Runtime& rt) -> asio::awaitable<int> { co_return co_await rt.blocking([] { return 7; }); }(rt)),
      7);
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

// A dedicated thread is asked to stop and joined at the runtime's end, while
// the workers still run its last steps; one that ends on its own is joined by
// the next start.
TEST(Runtime, DedicatedThreadsEndBeforeTheRuntime) {
  auto rt = std::make_unique<runtime::Runtime>(2);
  auto exec = rt->executor();
  std::atomic<bool> stopped = false;
  std::atomic<bool> finished_on_a_worker = false;
  ASSERT_TRUE(rt->start_thread("waits", [&, rt = rt.get()](std::stop_token stop) {
    std::mutex m;
    std::condition_variable_any cv;
    std::unique_lock lock(m);
    cv.wait(lock, stop, [] { return false; });
    stopped = true;
    // A last step that needs a worker, as a lock a command holds would.
    finished_on_a_worker = std::async(std::launch::async, [&] {
                             std::promise<bool> on_worker;
                             boost::asio::post(exec, [&] { on_worker.set_value(rt->in_worker_thread()); });
                             return on_worker.get_future().get();
                           }).get();
  }));
  ASSERT_TRUE(rt->start_thread("ends", [](std::stop_token) {}));
  for (int i = 0; i < 1000 && rt->dedicated_threads() > 1; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(rt->dedicated_threads(), 1u);
  rt.reset();
  EXPECT_TRUE(stopped);
  EXPECT_TRUE(finished_on_a_worker);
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

TEST(Runtime, BlockOnRefusesTheBlockingPool) {
  // A pool thread waiting for the runtime could wait for work queued behind
  // it on the pool; it is refused at once instead.
  Runtime rt(1);
  std::string refused = rt.block_on([](Runtime& rt) -> asio::awaitable<std::string> {
    co_return co_await rt.blocking([&rt]() -> std::string {
      try {
        rt.block_on([]() -> asio::awaitable<void> { co_return; }());
      } catch (const std::logic_error& e) {
        return e.what();
      }
      return "ran";
    });
  }(rt));
  EXPECT_EQ(refused, "block_on called on the runtime's blocking pool");
  // Another runtime's pool is no worker of this one.
  Runtime other(1);
  EXPECT_EQ(other.block_on([](Runtime& rt, Runtime& other) -> asio::awaitable<int> {
    co_return co_await other.blocking([&rt] { return rt.block_on([]() -> asio::awaitable<int> { co_return 5; }()); });
  }(rt, other)),
            5);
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

// A bare HTTP/1.1 exchange over an Asio socket: what a transfer in another
// library looks like to the runtime. Returns everything the server sent
// until it closed the connection.
asio::awaitable<std::string> http_get(int port, std::string target) {
  auto ex = co_await asio::this_coro::executor;
  asio::ip::tcp::socket sock(ex);
  asio::ip::tcp::endpoint ep(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port));
  co_await sock.async_connect(ep, asio::use_awaitable);
  std::string req = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Probe: yes\r\nConnection: close\r\n\r\n";
  co_await asio::async_write(sock, asio::buffer(req), asio::use_awaitable);
  std::string got;
  char buf[4096];
  for (;;) {
    auto [ec, n] = co_await sock.async_read_some(asio::buffer(buf), asio::as_tuple(asio::use_awaitable));
    got.append(buf, n);
    if (ec == asio::error::operation_aborted) throw boost::system::system_error(ec);
    if (ec) break;  // the end, or a dropped connection
  }
  co_return got;
}

std::string body_of(const std::string& response) {
  auto at = response.find("\r\n\r\n");
  return at == std::string::npos ? std::string() : response.substr(at + 4);
}

// Joins the pieces of a chunked body.
std::string unchunk(std::string s) {
  std::string out;
  std::size_t at = 0;
  for (;;) {
    auto eol = s.find("\r\n", at);
    if (eol == std::string::npos) break;
    auto n = std::stoul(s.substr(at, eol - at), nullptr, 16);
    if (n == 0) break;
    out += s.substr(eol + 2, n);
    at = eol + 2 + n + 2;
  }
  return out;
}

TEST(HttpTransfer, ATokenAbortsAStalledTransferAtOnce) {
  test_support::HttpServer server;
  server.route("GET", "/slow", [](const test_support::HttpRequest&) {
    auto r = test_support::HttpResponse::text("late");
    r.stall = std::chrono::hours(1);
    return r;
  });
  Runtime rt(2);
  runtime::CancelToken token;
  std::thread canceller([&] {
    server.wait_for_requests(1);
    token.cancel();
  });
  EXPECT_THROW(rt.block_on(runtime::cancellable(token, http_get(server.port(), "/slow?a=1&b=two"))),
               runtime::Cancelled);
  canceller.join();
  auto seen = server.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "GET");
  EXPECT_EQ(seen[0].path, "/slow");
  EXPECT_EQ(seen[0].query, "a=1&b=two");
  EXPECT_EQ(seen[0].header("x-probe"), "yes");
}

// Destroyed at once, the server must still stop: its accept loop may not
// have started yet when the destructor runs.
TEST(HttpTransfer, ServerDestroyedRightAfterCreation) {
  for (int i = 0; i < 200; ++i) {
    test_support::HttpServer server(test_support::HttpServer::Options{.threads = 1});
  }
  // And still serves when kept.
  test_support::HttpServer server;
  Runtime rt(1);
  auto missing = rt.block_on(http_get(server.port(), "/nothing"));
  EXPECT_EQ(missing.rfind("HTTP/1.1 404", 0), 0u);
}

TEST(HttpTransfer, TrickledAndDroppedBodies) {
  test_support::HttpServer server;
  std::string payload(10000, 'x');
  for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>('a' + i % 26);
  server.route_prefix("GET", "/trickle/", [&](const test_support::HttpRequest& req) {
    auto r = test_support::HttpResponse::text(payload);
    r.trickle_chunk = 1000;
    r.trickle_interval = std::chrono::milliseconds(1);
    r.trickle_chunked = req.path == "/trickle/chunked";
    return r;
  });
  server.route_regex("GET", "/drop/([0-9]+)", [&](const test_support::HttpRequest& req) {
    auto r = test_support::HttpResponse::text(payload);
    r.drop_after = std::stoul(req.captures.at(1));
    return r;
  });
  Runtime rt(2);
  auto chunked = rt.block_on(http_get(server.port(), "/trickle/chunked"));
  EXPECT_NE(chunked.find("Transfer-Encoding: chunked"), std::string::npos);
  EXPECT_EQ(unchunk(body_of(chunked)), payload);
  auto sized = rt.block_on(http_get(server.port(), "/trickle/sized"));
  EXPECT_NE(sized.find("Content-Length: 10000"), std::string::npos);
  EXPECT_EQ(body_of(sized), payload);
  auto dropped = rt.block_on(http_get(server.port(), "/drop/1234"));
  EXPECT_NE(dropped.find("Content-Length: 10000"), std::string::npos);
  EXPECT_EQ(body_of(dropped), payload.substr(0, 1234));
  auto missing = rt.block_on(http_get(server.port(), "/nothing"));
  EXPECT_EQ(missing.rfind("HTTP/1.1 404", 0), 0u);
  EXPECT_EQ(server.request_count(), 4u);
}

}  // namespace
