// Over HTTP/2 one stream that goes silent past the read limit ends alone:
// its connection still carries another stream's data, so it is alive, and
// that stream's body arrives whole.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_future.hpp>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "net/http.hpp"
#include "test-support/http_server.hpp"
#include "test-support/nginx.hpp"
#include "test-support/temp_env.hpp"
#include "test-support/tls_cert.hpp"

namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;

TEST(StalledStream, EndsAloneWhileItsConnectionCarriesAnotherStreamsData) {
  test_support::TempDir dir;
  test_support::TestCa ca = test_support::make_test_ca(dir / "ca");
  // Behind nginx, a server that sends a head and a first piece, then nothing.
  test_support::HttpServer stuck;
  // The 2048 bytes go out as two pieces of 1024 with 120 s between them, so the second lies far
  // beyond the client's 2 s limit.
  stuck.route("GET", "/stuck", [](const test_support::HttpRequest&) {
    test_support::HttpResponse r;
    r.body = std::string(2048, 's');
    r.trickle_chunk = 1024;
    r.trickle_interval = 120s;
    return r;
  });
  // At nginx's limit of 160k a second, 1 MiB takes about 6.4 s (1024 / 160), so this stream is
  // still carrying data when the stuck one has been silent for 2 s.
  const std::string blob(1u << 20, 'b');
  std::filesystem::create_directories(dir / "www");
  std::ofstream(dir / "www" / "blob", std::ios::binary) << blob;
  const int port = test_support::free_port();
  // With proxy_buffering off the first piece is passed on at once instead of being held back, and
  // the 300 s read timeout outlasts the 120 s pause, so nginx does not end the stuck stream before
  // the client does.
  test_support::Nginx nginx(dir / "nginx",
                            fmt::format(R"(
    server {{
      listen 127.0.0.1:{} ssl http2;
      ssl_certificate {};
      ssl_certificate_key {};
      root {};
      location /blob {{ limit_rate 160k; }}
      location /stuck {{ proxy_pass http://127.0.0.1:{}; proxy_buffering off; proxy_read_timeout 300s; }}
    }})",
                                        port, ca.server.cert_file.string(), ca.server.key_file.string(),
                                        (dir / "www").string(), stuck.port()),
                            {port});
  asio::thread_pool pool{2};
  net::http::ClientOptions options{
      .stall_timeout = 2s, .speed_floor = std::nullopt, .extra_ca_file = ca.ca_file.string()};
  auto client = net::http::Client::create(pool.get_executor(), options);
  ASSERT_TRUE(client);
  const std::string base = fmt::format("https://127.0.0.1:{}", port);

  // Carries both outcomes out of the coroutine, since gtest's ASSERT macros use a plain return,
  // which a coroutine may not contain.
  struct Ends {
    std::expected<std::string, net::Error> blob, stuck;
    int blob_version = 0, stuck_version = 0;
  };
  // The lambda is a temporary whose captures the coroutine uses, so get() has to wait within this
  // same expression, which keeps it alive.
  const Ends ends = asio::co_spawn(
                        pool,
                        [&]() -> asio::awaitable<Ends> {
                          // send comes back with the body still to be read, so the blob's stream
                          // is open while the second request runs.
                          net::http::Request first{.url = base + "/blob"};
                          auto sending = client->send(std::move(first));
                          auto blob_response = co_await std::move(sending);
                          if (!blob_response) co_return Ends{std::unexpected(blob_response.error()), std::string()};
                          // On the same connection, once it is up.
                          net::http::Request second{.url = base + "/stuck"};
                          auto fetching = client->fetch(std::move(second));
                          // fetch gathers the whole body, so this wait lasts until the stuck
                          // stream ends. The blob is not read meanwhile; about 320 KiB of it can
                          // arrive in 2 s.
                          auto stuck_end = co_await std::move(fetching);
                          Ends e{std::string(), std::string()};
                          e.blob_version = blob_response->head().http_version;
                          if (stuck_end) {
                            e.stuck = std::move(stuck_end->body);
                          } else {
                            e.stuck = std::unexpected(stuck_end.error());
                          }
                          std::string all;
                          // A piece has three outcomes: an error, an empty optional for the end of
                          // the body, or bytes to append.
                          for (;;) {
                            auto next = blob_response->next_chunk();
                            auto piece = co_await std::move(next);
                            if (!piece) {
                              e.blob = std::unexpected(piece.error());
                              break;
                            }
                            if (!*piece) {
                              e.blob = std::move(all);
                              break;
                            }
                            all += **piece;
                          }
                          co_return e;
                        }(),
                        asio::use_future)
                        .get();
  // 20 stands for HTTP/2. Over HTTP/1.1 the two transfers could not share a connection, and the
  // test would prove nothing.
  EXPECT_EQ(ends.blob_version, 20);
  ASSERT_FALSE(ends.stuck);
  EXPECT_EQ(ends.stuck.error().kind(), net::ErrorKind::stall) << ends.stuck.error().message();
  ASSERT_TRUE(ends.blob) << ends.blob.error().message();
  // Compared inside EXPECT_TRUE so that a mismatch does not print a megabyte.
  EXPECT_TRUE(*ends.blob == blob);
}

}  // namespace
