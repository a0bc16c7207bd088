// A connection that goes silent mid-body, behind a proxy that passes the
// first bytes of the server's and then nothing while it keeps both ends open:
// the stall fails the transfer, the client drops that connection, and the
// next request goes out on a fresh one, over HTTP/2 as over HTTP/1.1, and
// from an IPv6 socket as from an IPv4 one.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>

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
#include "test-support/stall_proxy.hpp"
#include "test-support/temp_env.hpp"
#include "test-support/tls_cert.hpp"

namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;

using test_support::eventually;

// nginx serving a large blob and a small file over TLS, HTTP/2 or 1.1, on 127.0.0.1.
struct BlobServer {
  test_support::TempDir dir;
  test_support::TestCa ca = test_support::make_test_ca(dir / "ca");
  int port = test_support::free_port();
  std::string blob = [] {
    std::string s(8uz << 20, '\0');
    for (std::size_t i = 0; i < s.size(); ++i) s[i] = static_cast<char>((i * 31 + i / 4093) % 251);
    return s;
  }();
  test_support::Nginx nginx{dir / "nginx",
                            [&] {
                              std::filesystem::create_directories(dir / "www");
                              std::ofstream(dir / "www" / "blob", std::ios::binary) << blob;
                              std::ofstream(dir / "www" / "small") << "small";
                              return fmt::format(R"(
    server {{
      listen 127.0.0.1:{} ssl http2;
      ssl_certificate {};
      ssl_certificate_key {};
      root {};
    }})",
                                                 port, ca.server.cert_file.string(), ca.server.key_file.string(),
                                                 (dir / "www").string());
                            }(),
                            {port}};
  asio::thread_pool pool{3};
};

// Whether this machine can listen on [::1].
bool has_ipv6_loopback() {
  const int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in6 a{};
  a.sin6_family = AF_INET6;
  a.sin6_addr = in6addr_loopback;
  const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(fd);
  return bound;
}

// By protocol, and by the loopback address the client's end of the stalled
// connection has, as written in a URL.
struct StalledConnection : ::testing::TestWithParam<std::tuple<bool, std::string_view>>, BlobServer {
  static bool http2() { return std::get<0>(GetParam()); }
  static std::string_view host() { return std::get<1>(GetParam()); }
  static bool ipv6() { return host().starts_with('['); }
  static bool usable() { return !ipv6() || has_ipv6_loopback(); }

  void SetUp() override {
    if (!usable()) GTEST_SKIP() << "this machine has no IPv6 loopback: [::1] cannot be bound";
  }
  std::string url(std::string_view path) const { return fmt::format("https://{}:{}{}", host(), proxy->port(), path); }

  // The first connection to carry 256 KiB of the server's bytes (the TLS
  // handshake, the heads and some of the body) passes nothing more.
  std::optional<test_support::StallProxy> proxy =
      usable() ? std::make_optional<test_support::StallProxy>(test_support::StallProxy::Options{
                     .upstream_port = port, .pass_bytes = 256uz * 1024, .stalls = 1, .ipv6 = ipv6()})
               : std::nullopt;
};

struct Stall : ::testing::TestWithParam<bool>, BlobServer {
  bool http2() const { return GetParam(); }
};

// Long enough for a handshake through the proxy on two loaded cores under a
// sanitizer: only the proxy's silence may meet it.
constexpr auto k_stall_timeout = 5s;
// The connections' set-up is not what these tests time: under ThreadSanitizer
// on a loaded machine a handshake alone has taken more than the default 10 s.
constexpr auto k_connect_timeout = 120s;

TEST_P(StalledConnection, IsDroppedAndTheNextRequestGoesOnAFreshOne) {
  logging::LogCapture log;
  net::http::ClientOptions options{.connect_timeout = k_connect_timeout,
                                   .stall_timeout = k_stall_timeout,
                                   .http2 = http2(),
                                   .extra_ca_file = ca.ca_file.string()};
  auto client = net::http::Client::create(pool.get_executor(), options);
  ASSERT_TRUE(client);
  const std::string blob_url = url("/blob");
  const auto fetch = [&](const std::string& u) {
    return asio::co_spawn(pool, client->fetch({.url = u}), asio::use_future).get();
  };

  // The connection serves a request first, so the stall is met on a reused one.
  auto small = fetch(url("/small"));
  ASSERT_TRUE(small) << small.error().message();
  auto stalled = fetch(blob_url);
  ASSERT_FALSE(stalled);
  EXPECT_EQ(stalled.error().kind(), net::ErrorKind::stall) << stalled.error().message();
  EXPECT_EQ(proxy->stalls(), 1u);
  // Dropped by the client, not left open for a retry to be sent on.
  EXPECT_TRUE(eventually([&] { return proxy->closed_stalls() == 1; }));
  const auto dropped = log.find("no data from the server for a while: its connection is dropped");
  ASSERT_EQ(dropped.size(), 1u);
  EXPECT_EQ(dropped[0].field("url"), blob_url);

  auto again = fetch(blob_url);
  ASSERT_TRUE(again) << again.error().message();
  EXPECT_EQ(again->head.http_version, http2() ? 20 : 11);
  EXPECT_TRUE(again->body == blob);
  EXPECT_EQ(proxy->connections(), 2u);
}

// A reader slower than the network (one held back by a rate limit) pauses
// the transfer while a megabyte waits unread; a healthy connection resumes
// each time, and is never taken for a stalled one.
TEST_P(Stall, APausedTransferResumesWithoutAFalseStall) {
  net::http::ClientOptions options{.connect_timeout = k_connect_timeout,
                                   .stall_timeout = k_stall_timeout,
                                   .http2 = http2(),
                                   .extra_ca_file = ca.ca_file.string()};
  auto client = net::http::Client::create(pool.get_executor(), options);
  ASSERT_TRUE(client);
  auto body = asio::co_spawn(
                  pool,
                  [&]() -> asio::awaitable<std::expected<std::string, net::Error>> {
                    net::http::Request req{.url = fmt::format("https://127.0.0.1:{}/blob", port)};
                    auto r = co_await client->send(req);
                    if (!r) co_return std::unexpected(r.error());
                    std::string all;
                    asio::steady_timer timer(co_await asio::this_coro::executor);
                    for (;;) {
                      auto c = co_await r->next_chunk();
                      if (!c) co_return std::unexpected(c.error());
                      if (!*c) co_return all;
                      all += **c;
                      timer.expires_after(k_stall_timeout / 5);
                      co_await timer.async_wait(asio::use_awaitable);
                    }
                  }(),
                  asio::use_future)
                  .get();
  ASSERT_TRUE(body) << body.error().message();
  EXPECT_TRUE(*body == blob);
}

INSTANTIATE_TEST_SUITE_P(Protocols, Stall, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Http2" : "Http11"; });
INSTANTIATE_TEST_SUITE_P(ProtocolsAndFamilies, StalledConnection,
                         ::testing::Combine(::testing::Values(true, false),
                                            ::testing::Values(std::string_view("127.0.0.1"),
                                                              std::string_view("[::1]"))),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param) ? "Http2" : "Http11") +
                                  (std::get<1>(info.param).starts_with('[') ? "V6" : "V4");
                         });

}  // namespace
