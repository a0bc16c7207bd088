/*
 * Drives the WebSocket client against a loopback server and checks frames, errors and lifetimes.
 * Most tests start a session coroutine on a thread pool and block on its future. The texts a
 * session sends script the server: "ping hello" brings back a ping, "close 4401 Unauthorized" a
 * close frame, and other texts are echoed.
 */
#include "net/websocket.hpp"

#include <atomic>
#include <future>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

#include "runtime/runtime.hpp"
#include "test-support/temp_env.hpp"
#include "test-support/tls_cert.hpp"
#include "test-support/ws_server.hpp"

namespace asio = boost::asio;
using namespace std::chrono_literals;
using namespace boost::asio::experimental::awaitable_operators;
using net::ErrorKind;
using net::ws::ConnectOptions;
using net::ws::FrameKind;
using net::ws::WebSocket;

namespace {

// Blocks the calling thread until the coroutine ends and rethrows an exception that leaves it.
// Call it from outside the pool, since a pool thread waiting here could not run the work it waits
// for.
template <typename T>
T run(asio::thread_pool& pool, asio::awaitable<T> aw) {
  return asio::co_spawn(pool, std::move(aw), asio::use_future).get();
}

ConnectOptions graphql_options() {
  ConnectOptions o;
  o.subprotocols = {"graphql-transport-ws"};
  o.headers = {{"User-Agent", "orvane-launcher/0.6.37"}};
  return o;
}

// The frames a session sees: connect, send the texts, read until the connection ends.
struct Transcript {
  std::string subprotocol;
  std::vector<net::ws::Frame> frames;
  // Set by the read that fails; stays empty when the read limit is reached first.
  std::optional<net::Error> end;
};

// A failed connect or send is the error of the result, while a failed read is the normal end and
// goes into the transcript. The parameters are values so that the coroutine frame owns them across
// suspensions.
asio::awaitable<std::expected<Transcript, net::Error>> session(std::string url, ConnectOptions o,
                                                               std::vector<std::string> texts) {
  auto ex = co_await asio::this_coro::executor;
  auto ws = co_await WebSocket::connect(ex, url, o);
  if (!ws) co_return std::unexpected(ws.error());
  Transcript t;
  t.subprotocol = ws->subprotocol();
  for (auto& text : texts) {
    auto sent = co_await ws->send_text(text);
    if (!sent) co_return std::unexpected(sent.error());
  }
  // The limit stops a peer that keeps sending, but it does not time out a read that waits. A
  // session that connects therefore needs a last text that makes the server close.
  for (int i = 0; i < 50; ++i) {
    auto f = co_await ws->read();
    if (!f) {
      t.end = f.error();
      break;
    }
    t.frames.push_back(*f);
  }
  co_return t;
}

}  // namespace

TEST(WebSocket, SubprotocolEchoPingAndCloseCode) {
  // The server lists another protocol first, so agreeing on the second shows that the client's
  // offer decides.
  test_support::WsServer server({.subprotocols = {"other", "graphql-transport-ws"}});
  asio::thread_pool pool{2};
  auto t = run(pool, session(server.url("/graphql"), graphql_options(),
                             {R"({"type":"connection_init"})", "ping hello", "close 4401 Unauthorized"}));
  ASSERT_TRUE(t) << t.error().message();
  EXPECT_EQ(t->subprotocol, "graphql-transport-ws");
  EXPECT_EQ(server.last_offered_protocols(), "graphql-transport-ws");
  EXPECT_EQ(server.last_user_agent(), "orvane-launcher/0.6.37");
  ASSERT_EQ(t->frames.size(), 3u);
  EXPECT_EQ(t->frames[0].kind, FrameKind::text);
  EXPECT_EQ(t->frames[0].data, R"({"type":"connection_init"})");
  EXPECT_EQ(t->frames[1].kind, FrameKind::ping);
  EXPECT_EQ(t->frames[1].data, "hello");
  // The peer's close arrives as a frame with its code and reason; only the read after it fails,
  // with the closed kind.
  EXPECT_EQ(t->frames[2].kind, FrameKind::close);
  ASSERT_TRUE(t->frames[2].close);
  EXPECT_EQ(t->frames[2].close->code, 4401);
  EXPECT_EQ(t->frames[2].close->reason, "Unauthorized");
  ASSERT_TRUE(t->end);
  EXPECT_EQ(t->end->kind(), ErrorKind::closed);
}

TEST(WebSocket, RefusedHandshakeCarriesTheStatus) {
  test_support::WsServer server({.refuse_status = 401});
  asio::thread_pool pool{2};
  auto t = run(pool, session(server.url("/graphql"), graphql_options(), {}));
  ASSERT_FALSE(t);
  EXPECT_EQ(t.error().kind(), ErrorKind::handshake_refused);
  EXPECT_EQ(t.error().status(), 401);
}

TEST(WebSocket, TlsWithTheTestCertificate) {
  test_support::TempDir dir;
  auto cert = test_support::make_self_signed_cert(dir.path());
  test_support::WsServer server({.subprotocols = {"graphql-transport-ws"}, .tls = cert});
  asio::thread_pool pool{2};

  auto o = graphql_options();
  // The certificate is self-signed, so the client accepts it only through this extra CA file. The
  // second session leaves the file out and must fail with a TLS error against the same server.
  o.extra_ca_file = cert.cert_file.string();
  auto t = run(pool, session(server.url("/graphql"), o, {"over tls", "close 1000 bye"}));
  ASSERT_TRUE(t) << t.error().message();
  ASSERT_EQ(t->frames.size(), 2u);
  EXPECT_EQ(t->frames[0].data, "over tls");
  EXPECT_EQ(t->frames[1].close->code, 1000);

  auto untrusted = run(pool, session(server.url("/graphql"), graphql_options(), {}));
  ASSERT_FALSE(untrusted);
  EXPECT_EQ(untrusted.error().kind(), ErrorKind::tls) << untrusted.error().message();
}

TEST(WebSocket, CancelledReadKeepsTheConnection) {
  test_support::WsServer server({.subprotocols = {"graphql-transport-ws"}});
  asio::thread_pool pool{2};
  auto url = server.url("/graphql");
  // The captures live in the lambda object, not in the coroutine frame. That works here because
  // run blocks until the coroutine ends, and the temporary lambda lasts until the full expression
  // is over.
  auto r = run(pool, [&]() -> asio::awaitable<std::expected<std::string, net::Error>> {
    auto ex = co_await asio::this_coro::executor;
    auto o = graphql_options();
    auto ws = co_await WebSocket::connect(ex, url, o);
    if (!ws) co_return std::unexpected(ws.error());
    // Nothing to read: the timer wins and the read is cancelled.
    asio::steady_timer timer(ex, 50ms);
    // The operator cancels the loser and waits for it to finish, so no read is pending when the
    // next one starts. Index 1 is the timer; a read that ended early, even with an error value,
    // would give 0.
    auto raced = co_await (ws->read() || timer.async_wait(asio::use_awaitable));
    EXPECT_EQ(raced.index(), 1u);
    auto sent = co_await ws->send_text("still here");
    if (!sent) co_return std::unexpected(sent.error());
    // Getting the echo shows that the cancelled read neither closed the connection nor swallowed
    // the next frame.
    auto f = co_await ws->read();
    if (!f) co_return std::unexpected(f.error());
    // Closing without a code is reported as a close without a code.
    auto closed = co_await ws->close();
    EXPECT_TRUE(closed);
    co_return f->data;
  }());
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(*r, "still here");
}

TEST(WebSocket, BadUrlsAndRefusedConnections) {
  asio::thread_pool pool{2};
  auto not_ws = run(pool, session("http://127.0.0.1/", {}, {}));
  ASSERT_FALSE(not_ws);
  EXPECT_EQ(not_ws.error().kind(), ErrorKind::invalid_url);
  // The test relies on nothing listening on port 1, so that the TCP connection itself fails.
  auto refused = run(pool, session("ws://127.0.0.1:1/", {}, {}));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), ErrorKind::connect) << refused.error().message();
}

// A runtime that ends while a task waits for a frame frees the connection and the task
// without resuming it; a leak here fails the sanitizer build.
TEST(WebSocket, RuntimeDestroyedWhileAReadWaits) {
  test_support::WsServer server({.subprotocols = {"graphql-transport-ws"}});
  // The flags and the promise are declared outside the inner block because the task holds
  // references to them until the runtime has destroyed it.
  std::atomic<bool> resumed = false;
  std::atomic<bool> destroyed = false;
  std::promise<bool> connected;
  {
    runtime::Runtime rt(1);
    // Its destructor runs when the coroutine frame goes away, finished or not, so the separate
    // resumed flag is needed to tell the two apart.
    struct OnDestroy {
      std::atomic<bool>& flag;
      ~OnDestroy() { flag = true; }
    };
    // The lambda captures nothing, because it is gone after this statement while the coroutine
    // lives on. The URL is copied into the frame, and the references point to objects that outlive
    // the runtime.
    rt.spawn([](std::string url, std::promise<bool>& connected, std::atomic<bool>& resumed,
                std::atomic<bool>& destroyed) -> asio::awaitable<void> {
      OnDestroy guard{destroyed};
      auto o = graphql_options();
      auto ws = co_await WebSocket::connect(co_await asio::this_coro::executor, url, o);
      connected.set_value(ws.has_value());
      if (!ws) co_return;
      co_await ws->read();  // the server sends nothing unasked
      resumed = true;
    }(server.url("/graphql"), connected, resumed, destroyed));
    // Waits for the handshake, so that the runtime is not torn down before there is a connection
    // to free.
    ASSERT_TRUE(connected.get_future().get());
  }
  EXPECT_TRUE(destroyed);
  EXPECT_FALSE(resumed);
}
