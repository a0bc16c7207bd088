#include "net/http.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include "logging/capture.hpp"
#include "net/debug.hpp"
#include "net/retry.hpp"
#include "net/url.hpp"
#include "runtime/runtime.hpp"
#include "test-support/eventually.hpp"
#include "test-support/http_server.hpp"
#include "test-support/nginx.hpp"
#include "test-support/raw_server.hpp"
#include "test-support/temp_env.hpp"
#include "test-support/tls_cert.hpp"

namespace asio = boost::asio;
using namespace std::chrono_literals;
using namespace boost::asio::experimental::awaitable_operators;
using net::ErrorKind;
using net::http::Client;
using net::http::ClientOptions;
using net::http::Request;

namespace {

// Holds server handlers until the test lets them go.
class Gate {
 public:
  void wait() {
    std::unique_lock lock(m_);
    cv_.wait(lock, [&] { return open_; });
  }
  void open() {
    std::lock_guard lock(m_);
    open_ = true;
    cv_.notify_all();
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool open_ = false;
};

std::string pattern(std::size_t size, std::size_t seed = 0) {
  std::string s(size, '\0');
  for (std::size_t i = 0; i < size; ++i) s[i] = static_cast<char>((i / 7 + seed) % 251);
  return s;
}

// A loopback HTTP server with the routes these tests need.
template <typename Server>
class Loopback {
 public:
  template <typename... Args>
  explicit Loopback(Args&&... args) : svr_(std::forward<Args>(args)...) {
    svr_.new_task_queue = [] { return new httplib::ThreadPool(80); };
    // A loaded machine can leave a transfer unread for seconds; the server must
    // not give up on it (its own default is 5 s).
    svr_.set_write_timeout(120);
    svr_.Get("/hello", [](const httplib::Request&, httplib::Response& res) { res.set_content("hello", "text/plain"); });
    svr_.Post("/echo", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content(req.method + " " + req.get_header_value("Content-Type") + " " + req.get_header_value("X-Extra") +
                          " " + req.body,
                      "text/plain");
    });
    svr_.Get("/auth", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content(req.has_header("Authorization") ? req.get_header_value("Authorization") : "none", "text/plain");
    });
    svr_.Get("/to-self", [](const httplib::Request&, httplib::Response& res) {
      res.status = 302;
      res.set_header("Location", "/auth");
    });
    svr_.Get("/to-other", [this](const httplib::Request&, httplib::Response& res) {
      res.status = 307;
      res.set_header("Location", "http://localhost:" + std::to_string(port_) + "/auth");
    });
    svr_.Get(R"(/r/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
      int n = std::stoi(req.matches[1]);
      if (n == 0) {
        res.set_content("end", "text/plain");
        return;
      }
      res.status = n % 2 ? 302 : 301;
      res.set_header("Location", "../r/" + std::to_string(n - 1));
    });
    svr_.Get("/stream", [](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("application/octet-stream", [](std::size_t, httplib::DataSink& sink) {
        for (std::size_t i = 0; i < 256; ++i) {
          auto piece = pattern(32uz * 1024, i);
          if (!sink.write(piece.data(), piece.size())) return false;
        }
        sink.done();
        return true;
      });
    });
    svr_.Get("/blob", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content(blob_, "application/octet-stream");
    });
    // First piece of the body, then nothing until the gate opens.
    // Not text: httplib would compress it for a client that accepts that, and hold "first" back.
    svr_.Get("/stall-body", [this](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("application/octet-stream", [this](std::size_t, httplib::DataSink& sink) {
        sink.write("first", 5);
        gate_.wait();
        return false;
      });
    });
    svr_.Get("/stall-head", [this](const httplib::Request&, httplib::Response& res) {
      gate_.wait();
      res.set_content("late", "text/plain");
    });
    port_ = svr_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { svr_.listen_after_bind(); });
    // stop() does nothing until the listener runs: a test that never reaches the server
    // would otherwise leave the thread in accept() for good.
    while (port_ > 0 && !svr_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~Loopback() {
    gate_.open();
    svr_.stop();
    thread_.join();
  }

  std::string url(const std::string& path, const char* scheme = "http") const {
    return std::string(scheme) + "://127.0.0.1:" + std::to_string(port_) + path;
  }
  int port() const { return port_; }
  const std::string& blob() const { return blob_; }

 private:
  Server svr_;
  Gate gate_;
  std::string blob_ = pattern(4 << 20);
  int port_ = 0;
  std::thread thread_;
};

// Runs one coroutine on a pool of a few threads and returns its result.
template <typename T>
T run(asio::thread_pool& pool, asio::awaitable<T> aw) {
  return asio::co_spawn(pool, std::move(aw), asio::use_future).get();
}

Client make_client(asio::thread_pool& pool, ClientOptions o = {}) {
  auto c = Client::create(pool.get_executor(), std::move(o));
  EXPECT_TRUE(c.has_value());
  return std::move(*c);
}

class HttpTest : public ::testing::Test {
 protected:
  asio::thread_pool pool{3};
  Loopback<httplib::Server> server;
};

}  // namespace

TEST_F(HttpTest, GetAndPostWithHeadersAndBody) {
  auto client = make_client(pool, {.user_agent = "orvane-launcher/0.6.37"});
  // A caller's own Accept-Encoding replaces the client's offer: "hello" comes as it is.
  auto r = run(pool, client.fetch({.url = server.url("/hello"), .headers = {{"Accept-Encoding", "identity"}}}));
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->head.status, 200);
  EXPECT_EQ(r->body, "hello");
  EXPECT_EQ(r->head.header("content-type"), "text/plain");
  EXPECT_EQ(r->head.content_length(), 5u);
  EXPECT_EQ(r->head.http_version, 11);

  Request post{.method = net::http::Method::post,
               .url = server.url("/echo"),
               .headers = {{"Content-Type", "application/json"}, {"X-Extra", "1"}},
               .body = R"({"a":1})"};
  auto p = run(pool, client.fetch(post));
  ASSERT_TRUE(p) << p.error().message();
  EXPECT_EQ(p->body, R"(POST application/json 1 {"a":1})");
}

// A client that goes closes what it opened and nothing else: the pooled
// connections, one whose connect was refused, and none of the numbers the
// system hands out again to the sockets of a client still running.
TEST_F(HttpTest, AClientThatGoesClosesItsOwnConnectionsOnly) {
  const auto open_descriptors = [] {
    return static_cast<std::size_t>(
        std::distance(std::filesystem::directory_iterator("/proc/self/fd"), std::filesystem::directory_iterator{}));
  };
  auto other = make_client(pool);
  ASSERT_TRUE(run(pool, other.fetch({.url = server.url("/hello")})));
  const std::size_t before = open_descriptors();
  {
    auto client = make_client(pool);
    const std::string refused = fmt::format("http://127.0.0.1:{}/", test_support::free_port());
    run(pool, [&]() -> asio::awaitable<void> {
      using namespace boost::asio::experimental::awaitable_operators;
      auto a = client.fetch({.url = server.url("/hello")});
      auto b = client.fetch({.url = server.url("/hello")});
      auto c = client.fetch({.url = refused});
      auto [x, y, z] = co_await (std::move(a) && std::move(b) && std::move(c));
      EXPECT_TRUE(x);
      EXPECT_TRUE(y);
      EXPECT_FALSE(z);
    }());
  }
  // The other client's connection stays usable while the first one's pool goes.
  for (int i = 0; i < 3; ++i) {
    auto again = run(pool, other.fetch({.url = server.url("/hello")}));
    ASSERT_TRUE(again) << again.error().message();
    EXPECT_EQ(again->body, "hello");
  }
  EXPECT_TRUE(test_support::eventually([&] { return open_descriptors() <= before; }))
      << open_descriptors() << " open, " << before << " before";
}

TEST_F(HttpTest, StreamedBodyArrivesInOrder) {
  auto client = make_client(pool);
  auto body = run(pool, [&]() -> asio::awaitable<std::expected<std::string, net::Error>> {
    Request req{.url = server.url("/stream")};
    auto r = co_await client.send(req);
    if (!r) co_return std::unexpected(r.error());
    std::string all;
    int chunks = 0;
    for (;;) {
      auto c = co_await r->next_chunk();
      if (!c) co_return std::unexpected(c.error());
      if (!*c) break;
      EXPECT_FALSE((*c)->empty());
      all += **c;
      ++chunks;
    }
    EXPECT_GT(chunks, 1);
    co_return all;
  }());
  ASSERT_TRUE(body) << body.error().message();
  std::string expected;
  for (std::size_t i = 0; i < 256; ++i) expected += pattern(32uz * 1024, i);
  EXPECT_TRUE(*body == expected);
}

TEST_F(HttpTest, CancelMidBodyAbortsTheTransfer) {
  auto client = make_client(pool);
  auto out = run(pool, [&]() -> asio::awaitable<std::pair<std::size_t, std::optional<ErrorKind>>> {
    Request req{.url = server.url("/stall-body")};  // named: g++ 12 breaks braced temporaries in co_await
    auto r = co_await client.send(req);
    EXPECT_TRUE(r);
    auto first = co_await r->next_chunk();
    EXPECT_TRUE(first && *first && **first == "first");
    asio::steady_timer timer(co_await asio::this_coro::executor, 50ms);
    auto raced = co_await (r->next_chunk() || timer.async_wait(asio::use_awaitable));
    auto after = co_await r->next_chunk();
    co_return std::pair{raced.index(), after ? std::nullopt : std::optional(after.error().kind())};
  }());
  EXPECT_EQ(out.first, 1u);  // the timer won and cancelled the read
  EXPECT_EQ(out.second, ErrorKind::cancelled);
}

TEST_F(HttpTest, StallTimeOutCutsOffASilentServer) {
  auto client = make_client(pool, {.stall_timeout = 200ms});
  auto body = run(pool, [&]() -> asio::awaitable<std::expected<std::string, net::Error>> {
    Request req{.url = server.url("/stall-body")};  // named: g++ 12 breaks braced temporaries in co_await
    auto r = co_await client.send(req);
    if (!r) co_return std::unexpected(r.error());
    co_return co_await r->text();
  }());
  ASSERT_FALSE(body);
  EXPECT_EQ(body.error().kind(), ErrorKind::stall) << body.error().message();

  auto head = run(pool, client.fetch({.url = server.url("/stall-head")}));
  ASSERT_FALSE(head);
  EXPECT_EQ(head.error().kind(), ErrorKind::stall);
}

// A server that trickles, a byte every quarter second (never silent long
// enough for the stall, and 16 s for the whole body), is ended by the speed floor, logged, and its
// connection dropped with it: the retry the error invites goes out on a
// fresh connection and gets the body.
TEST(HttpStall, ATrickleBelowTheSpeedFloorIsEndedAndRetried) {
  logging::LogCapture log;
  // Declared before the server, which joins its threads before these go.
  std::atomic<int> asked{0};
  const std::string body(64, 't');
  test_support::HttpServer server({.compress = false});
  server.route("GET", "/trickle", [&](const test_support::HttpRequest&) {
    test_support::HttpResponse r;
    r.body = body;
    if (asked++ == 0) {
      r.trickle_chunk = 1;
      r.trickle_interval = 250ms;
      r.trickle_chunked = false;
    }
    return r;
  });
  asio::thread_pool pool{2};
  // The floor's window shortened from 30 s; the stall time-out is the default.
  auto client = make_client(pool, {.speed_floor = ClientOptions::SpeedFloor{.bytes_per_second = 64, .window = 1s}});
  auto out =
      run(pool, [&]() -> asio::awaitable<std::pair<std::vector<net::Error>, std::expected<std::string, net::Error>>> {
        std::vector<net::Error> failed;
        for (;;) {
          Request req{.url = server.url("/trickle")};  // named: g++ 12 breaks braced temporaries in co_await
          auto got = co_await client.fetch(req);
          if (got) co_return std::pair{failed, std::expected<std::string, net::Error>(got->body)};
          failed.push_back(got.error());
          if (!net::http::retryable_error(got.error()) || failed.size() > 2)
            co_return std::pair{failed, std::expected<std::string, net::Error>(std::unexpect, got.error())};
        }
      }());
  ASSERT_EQ(out.first.size(), 1u);
  EXPECT_EQ(out.first[0].kind(), ErrorKind::stall) << out.first[0].message();
  EXPECT_NE(out.first[0].message().find("less than 64 bytes a second"), std::string::npos) << out.first[0].message();
  ASSERT_TRUE(out.second) << out.second.error().message();
  EXPECT_TRUE(*out.second == body);
  const auto slow = log.find("the server sends too slowly: its connection is dropped");
  ASSERT_EQ(slow.size(), 1u);
  EXPECT_EQ(slow[0].field("url"), server.url("/trickle"));
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_NE(requests[0].remote_port, requests[1].remote_port);
}

// A body that keeps above the floor is never taken for a trickle, however
// long it takes: 2 KiB a second against a floor of 256 bytes a second.
TEST(HttpStall, ASlowButSteadyBodyKeepsAboveTheFloor) {
  const std::string body(8uz * 1024, 's');  // before the server, which joins its threads first
  test_support::HttpServer server({.compress = false});
  server.route("GET", "/steady", [&](const test_support::HttpRequest&) {
    test_support::HttpResponse r;
    r.body = body;
    r.trickle_chunk = 512;
    r.trickle_interval = 250ms;
    return r;
  });
  asio::thread_pool pool{2};
  auto client = make_client(pool, {.speed_floor = ClientOptions::SpeedFloor{.bytes_per_second = 256, .window = 2s}});
  auto got = run(pool, client.fetch({.url = server.url("/steady")}));
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_TRUE(got->body == body);
}

// A reader slower than the network (one held back by a rate limit) pauses
// the transfer whenever a megabyte waits unread; the stall is still met once
// it has read what came, and every byte that came is handed out before it.
TEST(HttpStall, ASlowReaderStillMeetsTheStall) {
  test_support::HttpServer server({.compress = false});
  const std::size_t sent = 3uz << 20;
  server.route("GET", "/then-nothing", [&](const test_support::HttpRequest&) {
    test_support::HttpResponse r;
    r.body = std::string(2 * sent, 'x');
    r.trickle_chunk = sent;
    r.trickle_interval = std::chrono::hours(1);
    return r;
  });
  asio::thread_pool pool{2};
  // Long enough for the first megabytes to come on two loaded cores under a
  // sanitizer: the stall is the end, never the start.
  auto client = make_client(pool, {.stall_timeout = 2s});
  auto out = run(pool, [&]() -> asio::awaitable<std::pair<std::size_t, std::optional<ErrorKind>>> {
    Request req{.url = server.url("/then-nothing")};  // named: g++ 12 breaks braced temporaries in co_await
    auto r = co_await client.send(req);
    if (!r) co_return std::pair{std::size_t{0}, std::optional(r.error().kind())};
    std::size_t got = 0;
    asio::steady_timer timer(co_await asio::this_coro::executor);
    for (;;) {
      auto c = co_await r->next_chunk();
      if (!c) co_return std::pair{got, std::optional(c.error().kind())};
      if (!*c) co_return std::pair{got, std::optional<ErrorKind>()};
      got += (*c)->size();
      // Longer than the stall time-out: the transfer is paused meanwhile.
      timer.expires_after(3s);
      co_await timer.async_wait(asio::use_awaitable);
    }
  }());
  EXPECT_EQ(out.first, sent);
  EXPECT_EQ(out.second, ErrorKind::stall);
}

TEST_F(HttpTest, FollowsTenRedirectsAndRefusesEleven) {
  auto client = make_client(pool);
  auto ok = run(pool, client.fetch({.url = server.url("/r/10")}));
  ASSERT_TRUE(ok) << ok.error().message();
  EXPECT_EQ(ok->head.status, 200);
  EXPECT_EQ(ok->body, "end");
  EXPECT_EQ(ok->head.url, server.url("/r/0"));

  auto bad = run(pool, client.fetch({.url = server.url("/r/11")}));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind(), ErrorKind::too_many_redirects);
}

TEST_F(HttpTest, ManualRedirectCallerSeesEachHop) {
  auto client = make_client(pool, {.redirects = net::http::Redirects::manual});
  auto statuses = run(pool, [&]() -> asio::awaitable<std::vector<int>> {
    std::vector<int> seen;
    std::string url = server.url("/r/10");
    for (int i = 0; i < 20; ++i) {
      Request req{.url = url};  // named: g++ 12 breaks braced temporaries in co_await
      auto r = co_await client.send(req);
      if (!r) break;
      seen.push_back(r->status());
      if (!r->head().is_redirect()) break;
      auto base = net::url::parse(url);
      auto next = net::url::resolve(*base, *r->head().header("location"));
      url = next->text;
    }
    co_return seen;
  }());
  ASSERT_EQ(statuses.size(), 11u);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(statuses[i], (10 - i) % 2 ? 302 : 301);
  EXPECT_EQ(statuses.back(), 200);
}

TEST_F(HttpTest, CredentialsStayWithTheStartingOrigin) {
  auto client = make_client(pool);
  net::http::Headers auth{{"Authorization", "Bearer t0k"}};
  auto same = run(pool, client.fetch({.url = server.url("/to-self"), .headers = auth}));
  ASSERT_TRUE(same) << same.error().message();
  EXPECT_EQ(same->body, "Bearer t0k");
  // 127.0.0.1 and localhost are different hosts, so the token stays behind.
  auto other = run(pool, client.fetch({.url = server.url("/to-other"), .headers = auth}));
  ASSERT_TRUE(other) << other.error().message();
  EXPECT_EQ(other->body, "none");
}

TEST_F(HttpTest, TransportErrorsHaveKinds) {
  auto client = make_client(pool, {.connect_timeout = 2s});
  struct Case {
    std::string url;
    net::http::Headers headers;
    ErrorKind kind;
  };
  std::vector<Case> cases = {
      {"http://127.0.0.1:1/", {}, ErrorKind::connect},
      {"not a url", {}, ErrorKind::invalid_url},
      {"ftp://127.0.0.1/x", {}, ErrorKind::invalid_url},
      {server.url("/hello"), {{"X-Bad", "a\r\nInjected: 1"}}, ErrorKind::invalid_request},
  };
  for (const auto& c : cases) {
    auto r = run(pool, client.fetch({.url = c.url, .headers = c.headers}));
    ASSERT_FALSE(r) << c.url;
    EXPECT_EQ(r.error().kind(), c.kind) << c.url << ": " << r.error().message();
    EXPECT_FALSE(r.error().message().empty());
  }
}

TEST_F(HttpTest, SixtyFourConcurrentDownloadsOnAFewThreads) {
  // The loopback server answers a few connections at a time; on a loaded machine the
  // queued ones wait long for their head, which is not what this test is about.
  auto client = make_client(pool, {.connect_timeout = std::nullopt, .stall_timeout = std::nullopt});
  std::vector<std::future<std::expected<std::size_t, net::Error>>> all;
  all.reserve(64);
  for (int i = 0; i < 64; ++i) {
    all.push_back(asio::co_spawn(
        pool,
        [&]() -> asio::awaitable<std::expected<std::size_t, net::Error>> {
          Request req{.url = server.url("/blob")};  // named: g++ 12 breaks braced temporaries in co_await
          auto r = co_await client.fetch(req);
          if (!r) co_return std::unexpected(r.error());
          EXPECT_TRUE(r->body == server.blob());
          co_return r->body.size();
        },
        asio::use_future));
  }
  for (auto& f : all) {
    auto n = f.get();
    ASSERT_TRUE(n) << n.error().message();
    EXPECT_EQ(*n, 4u << 20);
  }
}

// A runtime that ends while a request waits on a silent server frees the transfer and the
// awaiting task without resuming it; a leak here fails the sanitizer build.
TEST(HttpHead, ContentLengthIsAnUnsignedDecimalNumber) {
  const std::pair<std::string, std::optional<std::uint64_t>> cases[] = {
      {"5", 5},
      {"+5", 5},
      {"0", 0},
      {"18446744073709551615", UINT64_MAX},
      {"18446744073709551616", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"-1", std::nullopt},
      {"5, 5", std::nullopt},
      {"0x5", std::nullopt},
  };
  for (const auto& [value, want] : cases) {
    net::http::ResponseHead head;
    head.headers = {{"CONTENT-LENGTH", value}};
    EXPECT_EQ(head.content_length(), want) << value;
  }
  EXPECT_EQ(net::http::ResponseHead{}.content_length(), std::nullopt);
}

// An obsolete fold continues the field before it: a folded "Retry-After" is
// part of another field's value, not a field of its own.
TEST(HttpHead, AFoldedLineContinuesTheFieldBeforeIt) {
  test_support::RawServer server([](std::size_t, const std::string&) {
    return std::string(
        "HTTP/1.1 503 Service Unavailable\r\nX-Note: one\r\n Retry-After: 7\r\nX-Tab: a\r\n\t b \r\n"
        "Content-Length: 0\r\n\r\n");
  });
  asio::thread_pool pool{2};
  auto client = make_client(pool);
  auto r = run(pool, client.fetch({.url = server.url("/")}));
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->head.status, 503);
  EXPECT_EQ(r->head.header("x-note"), "one Retry-After: 7");
  EXPECT_EQ(r->head.header("x-tab"), "a b");
  EXPECT_FALSE(r->head.header("retry-after"));
  EXPECT_EQ(net::http::retry_after(r->head.headers), std::nullopt);
}

TEST(HttpShutdown, RuntimeDestroyedWithARequestInFlight) {
  struct Case {
    const char* name;
    bool wait_for_head;  // stalled before the head, or after the first piece of the body
  };
  for (const Case& c : {Case{"before the head", false}, Case{"in the body", true}}) {
    SCOPED_TRACE(c.name);
    test_support::HttpServer server;
    server.route("GET", "/silent", [](const test_support::HttpRequest&) {
      auto r = test_support::HttpResponse::text("first, then nothing");
      r.stall = std::chrono::hours(1);
      return r;
    });
    server.route("GET", "/trickle", [](const test_support::HttpRequest&) {
      auto r = test_support::HttpResponse::text("first, then nothing");
      r.trickle_chunk = 5;
      r.trickle_interval = std::chrono::hours(1);
      return r;
    });
    std::atomic<bool> resumed = false;
    std::atomic<bool> destroyed = false;
    std::promise<void> waiting;
    {
      runtime::Runtime rt(2);
      auto client = Client::create(rt.executor());
      ASSERT_TRUE(client);
      struct OnDestroy {
        std::atomic<bool>& flag;
        ~OnDestroy() { flag = true; }
      };
      rt.spawn([](Client client, std::string url, bool body, std::promise<void>& waiting, std::atomic<bool>& resumed,
                  std::atomic<bool>& destroyed) -> asio::awaitable<void> {
        OnDestroy guard{destroyed};
        Request req{.url = url};
        if (!body) waiting.set_value();
        auto r = co_await client.send(req);
        if (body && r) {
          auto first = co_await r->next_chunk();
          EXPECT_TRUE(first && *first);
          waiting.set_value();
          co_await r->text();
        }
        resumed = true;
      }(std::move(*client), server.url(c.wait_for_head ? "/trickle" : "/silent"), c.wait_for_head, waiting, resumed,
                                                destroyed));
      waiting.get_future().get();
      ASSERT_TRUE(server.wait_for_requests(1));
    }
    EXPECT_TRUE(destroyed);
    EXPECT_FALSE(resumed);
  }
}

TEST(HttpTls, TrustedTestCertificateWorksAndUntrustedFails) {
  test_support::TempDir dir;
  auto cert = test_support::make_self_signed_cert(dir.path());
  Loopback<httplib::SSLServer> server(cert.cert_file.c_str(), cert.key_file.c_str());
  asio::thread_pool pool{2};

  auto trusting = make_client(pool, {.extra_ca_file = cert.cert_file.string()});
  for (const char* host : {"127.0.0.1", "localhost"}) {
    auto url = std::string("https://") + host + ":" + std::to_string(server.port()) + "/hello";
    auto r = run(pool, trusting.fetch({.url = url}));
    ASSERT_TRUE(r) << url << ": " << r.error().message();
    EXPECT_EQ(r->body, "hello");
  }

  auto plain = make_client(pool);
  auto r = run(pool, plain.fetch({.url = server.url("/hello", "https")}));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), ErrorKind::tls) << r.error().message();

  auto missing = Client::create(pool.get_executor(), {.extra_ca_file = (dir / "none.pem").string()});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind(), ErrorKind::tls);
}

// A refused certificate is explained in words a person can act on, naming
// the server as the user knows it; the system's own text follows.
TEST(HttpTls, RefusedCertificatesAreExplained) {
  struct Case {
    const char* name;
    test_support::CertFault fault;
    bool trusted;
    std::string advice;
  };
  const Case cases[] = {
      {"expired", test_support::CertFault::expired, true, "The CDN's certificate has expired"},
      {"other-host", test_support::CertFault::other_host, true, "The CDN's certificate is for another host"},
      {"untrusted", test_support::CertFault::none, false,
       "The CDN's certificate is not trusted on this system; SSL_CERT_FILE or SSL_CERT_DIR can name the certificates "
       "to trust"},
  };
  test_support::TempDir dir;
  asio::thread_pool pool{2};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto ca = test_support::make_test_ca(dir / c.name, c.fault);
    Loopback<httplib::SSLServer> server(ca.server.cert_file.c_str(), ca.server.key_file.c_str());
    ClientOptions options{.extra_ca_file = c.trusted ? ca.ca_file.string() : std::string()};
    options.server_noun = "CDN";
    auto client = make_client(pool, options);
    auto r = run(pool, client.fetch({.url = server.url("/hello", "https")}));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), ErrorKind::tls);
    EXPECT_TRUE(r.error().message().starts_with(c.advice + " (SSL")) << r.error().message();
    EXPECT_TRUE(r.error().message().ends_with(")")) << r.error().message();
  }
}

// HTTP/2 needs a server that speaks it: nghttpd, over TLS with the test certificate.
TEST(HttpTls, Http2WithFrameTraces) {
  if (access("/usr/sbin/nghttpd", X_OK) != 0) GTEST_SKIP() << "nghttpd is not installed";
  test_support::TempDir dir;
  auto cert = test_support::make_self_signed_cert(dir / "tls");
  std::filesystem::create_directories(dir / "www");
  std::ofstream(dir / "www" / "file.txt") << "over h2";

  // Take a free port, then hand it to nghttpd.
  int port = 0;
  {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
    close(fd);
  }
  pid_t pid = fork();
  if (pid == 0) {
    std::string docroot = "--htdocs=" + (dir / "www").string();
    execl("/usr/sbin/nghttpd", "nghttpd", docroot.c_str(), "--address=127.0.0.1", std::to_string(port).c_str(),
          cert.key_file.c_str(), cert.cert_file.c_str(), nullptr);
    _exit(127);
  }
  ASSERT_GT(pid, 0);

  std::mutex m;
  std::vector<std::pair<std::string, std::string>> frames;
  net::set_debug_sink([&](std::string_view target, std::string_view frame) {
    std::lock_guard lock(m);
    frames.emplace_back(target, frame);
  });

  asio::thread_pool pool{2};
  auto client = make_client(pool, {.extra_ca_file = cert.cert_file.string()});
  std::expected<net::http::FullResponse, net::Error> r = std::unexpected(net::Error(ErrorKind::io, ""));
  // nghttpd needs a moment to listen; retry the connection, not the check.
  for (int i = 0; i < 100; ++i) {
    r = run(pool, client.fetch({.url = "https://127.0.0.1:" + std::to_string(port) + "/file.txt",
                                .headers = {{"Authorization", "Bearer secret"}, {"X-Block", "block-secret", true}}}));
    if (r || r.error().kind() != ErrorKind::connect) break;
    std::this_thread::sleep_for(50ms);
  }
  net::set_debug_sink({});
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);

  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->head.http_version, 20);
  EXPECT_EQ(r->body, "over h2");
  bool read_headers = false, write_headers = false, data = false;
  for (const auto& [target, frame] : frames) {
    EXPECT_TRUE(target == net::frame_read_target || target == net::frame_write_target) << target;
    EXPECT_EQ(frame.find("secret"), std::string::npos) << frame;
    if (target == net::frame_read_target && frame.starts_with("Headers")) read_headers = true;
    if (target == net::frame_write_target && frame.starts_with("Headers")) write_headers = true;
    if (target == net::frame_read_target && frame.starts_with("Data")) data = true;
  }
  EXPECT_TRUE(read_headers);
  EXPECT_TRUE(write_headers);
  EXPECT_TRUE(data);
}
