// Over HTTP/2, a transfer paused for a slow reader shares its connection with
// others; when it ends before its body (a sibling stream failed and the reader
// drops the rest, its time runs out, or the runtime goes), what curl read past
// the pause must be freed with it. Under LeakSanitizer each road is checked
// for leaks as it ends, and again by the process's own check at exit.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "logging/capture.hpp"
#include "net/http.hpp"
#include "test-support/eventually.hpp"
#include "test-support/nginx.hpp"
#include "test-support/temp_env.hpp"
#include "test-support/tls_cert.hpp"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

// Named: the test sources are compiled in batches, one unit each.
namespace failed_stream {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;

using test_support::eventually;

// True when no memory became unreachable so far (LeakSanitizer prints what did).
bool no_leak_so_far() {
#if defined(__SANITIZE_ADDRESS__)
  return __lsan_do_recoverable_leak_check() == 0;
#else
  return true;
#endif
}

enum class Ending {
  dropped,       // the reader drops the paused responses
  timed_out,     // the limit on the whole request ends them, then the reader drops them
  runtime_gone,  // the runtime is destroyed with them in flight
};

// Long enough for the heads and the bodies on two loaded cores under a
// sanitizer: the paused transfers are to meet it, not the sending.
constexpr auto k_total_timeout = 8s;

// Three bodies far above the client's unread megabyte, on one connection, none
// read: each transfer pauses with curl holding what it read past the pause. A
// fourth stream on the same connection is reset by the server.
struct FailedStream : ::testing::TestWithParam<Ending> {};

TEST_P(FailedStream, PausedStreamsBesideAFailedOneLeaveNoLeak) {
  test_support::TempDir dir;
  const auto ca = test_support::make_test_ca(dir / "ca");
  const int port = test_support::free_port();
  std::filesystem::create_directories(dir / "www");
  std::ofstream(dir / "www" / "blob", std::ios::binary) << std::string(8uz << 20, 'b');
  test_support::Nginx nginx(
      dir / "nginx",
      fmt::format(R"(
    server {{
      listen 127.0.0.1:{} ssl http2;
      ssl_certificate {};
      ssl_certificate_key {};
      root {};
      # Closed without an answer: over HTTP/2 the stream is reset.
      location = /reset {{ return 444; }}
    }})",
                  port, ca.server.cert_file.string(), ca.server.key_file.string(), (dir / "www").string()),
      {port});
  const std::string base = fmt::format("https://127.0.0.1:{}", port);

  logging::LogCapture log;
  auto pool = std::make_unique<asio::thread_pool>(2);
  net::http::ClientOptions options{.extra_ca_file = ca.ca_file.string()};
  if (GetParam() == Ending::timed_out) options.total_timeout = k_total_timeout;
  auto created = net::http::Client::create(pool->get_executor(), options);
  ASSERT_TRUE(created) << created.error().message();
  std::optional<net::http::Client> client = std::move(*created);
  std::promise<std::string> heads;  // empty when the three heads and the reset came as expected
  std::promise<void> drop;
  // Empty when the reader drops the responses as it should; or why it could not.
  auto dropped = asio::co_spawn(
      *pool,
      [](net::http::Client client, std::string base, bool timed_out, std::promise<std::string>& heads,
         std::future<void> drop) -> asio::awaitable<std::string> {
        std::vector<net::http::Response> held;
        for (int i = 0; i < 3; ++i) {
          net::http::Request req{.url = base + "/blob"};
          auto r = co_await client.send(req);
          if (!r) {
            heads.set_value("blob: " + r.error().message());
            co_return "";
          }
          if (r->head().http_version != 20) {
            heads.set_value(fmt::format("blob over HTTP/{}", r->head().http_version));
            co_return "";
          }
          held.push_back(std::move(*r));
        }
        net::http::Request req{.url = base + "/reset"};
        auto reset = co_await client.send(req);
        heads.set_value(reset ? fmt::format("the reset stream answered {}", reset->status()) : "");
        // Holds the paused responses until the test says; a runtime that goes
        // destroys this frame with them instead.
        asio::steady_timer poll(co_await asio::this_coro::executor);
        while (drop.wait_for(0s) != std::future_status::ready) {
          poll.expires_after(10ms);
          co_await poll.async_wait(asio::use_awaitable);
        }
        if (!timed_out) co_return "";
        // Past the limit each ends: what it holds comes first, then the time-out.
        poll.expires_after(k_total_timeout);
        co_await poll.async_wait(asio::use_awaitable);
        for (auto& r : held) {
          for (;;) {
            auto chunk = co_await r.next_chunk();
            if (!chunk) {
              if (chunk.error().kind() != net::ErrorKind::timeout) co_return chunk.error().message();
              break;
            }
            if (!*chunk) co_return "a paused body was read to its end";
          }
        }
        co_return "";
      }(*client, base, GetParam() == Ending::timed_out, heads, drop.get_future()),
      asio::use_future);
  ASSERT_EQ(heads.get_future().get(), "");
  // Each of the three has paused, curl holding what it read past the pause.
  ASSERT_TRUE(eventually([&] { return log.find("the reader is behind: the transfer waits for it").size() == 3; }));

  if (GetParam() != Ending::runtime_gone) {
    drop.set_value();
    EXPECT_EQ(dropped.get(), "");
  }
  client.reset();
  pool.reset();
  EXPECT_TRUE(no_leak_so_far()) << "LeakSanitizer's report is above";
}

std::string name(Ending e) {
  switch (e) {
    case Ending::dropped: return "Dropped";
    case Ending::timed_out: return "TimedOut";
    case Ending::runtime_gone: return "RuntimeGone";
  }
  return "";
}

INSTANTIATE_TEST_SUITE_P(Endings, FailedStream,
                         ::testing::Values(Ending::dropped, Ending::timed_out, Ending::runtime_gone),
                         [](const auto& info) { return name(info.param); });

}  // namespace
}  // namespace failed_stream
