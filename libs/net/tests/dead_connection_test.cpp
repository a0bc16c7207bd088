// A connection that died in an outage: the link comes back, but the
// connection it carried passes nothing any more, and nothing on it says so
// (its peer's end still answers TCP). The server taking new connections is
// no evidence against it: it is held to the read limit, then dropped, and
// its transfer fails as a stall; the retry gets the body on a fresh
// connection.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "logging/capture.hpp"
#include "net/http.hpp"
#include "net/retry.hpp"
#include "test-support/eventually.hpp"
#include "test-support/nginx.hpp"
#include "test-support/outage_proxy.hpp"
#include "test-support/temp_env.hpp"
#include "test-support/tls_cert.hpp"

namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;

struct DeadConnection : ::testing::TestWithParam<bool> {
  bool http2() const { return GetParam(); }

  test_support::TempDir dir;
  test_support::TestCa ca = test_support::make_test_ca(dir / "ca");
  int port = test_support::free_port();
  std::string blob = [] {
    std::string s(2uz << 20, '\0');
    for (std::size_t i = 0; i < s.size(); ++i) s[i] = static_cast<char>((i * 29 + i / 4091) % 251);
    return s;
  }();
  // The body comes at 1 MiB a second, so an outage meets it mid-way.
  test_support::Nginx nginx{dir / "nginx",
                            [&] {
                              std::filesystem::create_directories(dir / "www");
                              std::ofstream(dir / "www" / "blob", std::ios::binary) << blob;
                              return fmt::format(R"(
    server {{
      listen 127.0.0.1:{} ssl http2;
      ssl_certificate {};
      ssl_certificate_key {};
      root {};
      limit_rate 1m;
    }})",
                                                 port, ca.server.cert_file.string(), ca.server.key_file.string(),
                                                 (dir / "www").string());
                            }(),
                            {port}};
  test_support::OutageProxy proxy{port};
  asio::thread_pool pool{3};
};

TEST_P(DeadConnection, IsHeldToTheReadLimitNotDroppedForAnotherConnectionsSuccess) {
  logging::LogCapture log;
  // The probes and the read limit shortened from 5 s and 30 s.
  net::http::ClientOptions options{
      .stall_timeout = 4s, .probe_after = 1s, .http2 = http2(), .extra_ca_file = ca.ca_file.string()};
  auto client = net::http::Client::create(pool.get_executor(), options);
  ASSERT_TRUE(client);
  const std::string url = fmt::format("https://127.0.0.1:{}/blob", proxy.port());
  std::jthread link_back;
  const auto fetch = [&]() -> std::expected<std::string, net::Error> {
    return asio::co_spawn(
               pool,
               [&]() -> asio::awaitable<std::expected<std::string, net::Error>> {
                 net::http::Request req{.url = url};
                 auto r = co_await client->send(req);
                 if (!r) co_return std::unexpected(r.error());
                 std::string all;
                 for (bool outage = false;;) {
                   auto c = co_await r->next_chunk();
                   if (!c) co_return std::unexpected(c.error());
                   if (!*c) co_return all;
                   all += **c;
                   if (!outage && all.size() >= (256u << 10)) {
                     outage = true;
                     // The link goes for three probes' worth of time, then comes back.
                     proxy.begin_outage();
                     link_back = std::jthread([&] {
                       std::this_thread::sleep_for(3s);
                       proxy.end_outage();
                     });
                   }
                 }
               }(),
               asio::use_future)
        .get();
  };

  auto died = fetch();
  ASSERT_FALSE(died);
  EXPECT_EQ(died.error().kind(), net::ErrorKind::stall) << died.error().message();
  EXPECT_TRUE(net::http::retryable_error(died.error()));
  EXPECT_EQ(died.error().message(), "no data received for 4000 ms");
  const auto dropped = log.find("no data from the server for a while: its connection is dropped");
  ASSERT_EQ(dropped.size(), 1u);
  EXPECT_EQ(dropped[0].field("url"), url);
  EXPECT_TRUE(test_support::eventually([&] { return proxy.closed_dead() == 1; }));

  const auto connections = proxy.connections();
  auto again = asio::co_spawn(pool, client->fetch({.url = url}), asio::use_future).get();
  ASSERT_TRUE(again) << again.error().message();
  EXPECT_TRUE(again->body == blob);
  EXPECT_GT(proxy.connections(), connections);
}

INSTANTIATE_TEST_SUITE_P(Protocols, DeadConnection, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Http2" : "Http11"; });

}  // namespace
