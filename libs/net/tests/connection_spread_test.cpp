// Requests in flight to one HTTP/2 server: on one connection by default, or
// spread over several when a connection may carry only so many streams (a
// far server is faster over several). Debian's nginx on 127.0.0.1 serves
// them slowly enough that they overlap, and logs the connection of each.

#include <algorithm>
#include <expected>
#include <fstream>
#include <future>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_future.hpp>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "net/http.hpp"
#include "test-support/eventually.hpp"
#include "test-support/nginx.hpp"
#include "test-support/temp_env.hpp"
#include "test-support/tls_cert.hpp"

namespace {

namespace asio = boost::asio;

struct Seen {
  std::set<std::string> connections;
  std::set<std::string> protocols;
};

// Eight GETs at once through a client with `options`; the connections and
// protocols the server saw them on.
Seen eight_at_once(net::http::ClientOptions options) {
  test_support::TempDir dir;
  const auto ca = test_support::make_test_ca(dir / "ca");
  const auto www = dir / "www";
  std::filesystem::create_directories(www);
  {
    std::ofstream body(www / "object");
    body << std::string(std::size_t{48} * 1024, 'x');
  }
  const int port = test_support::free_port();
  test_support::Nginx nginx(dir / "nginx",
                            fmt::format(R"(
  server {{
    listen 127.0.0.1:{} ssl http2;
    ssl_certificate {};
    ssl_certificate_key {};
    root {};
    # About half a second an answer, so the eight overlap.
    limit_rate 96k;
  }})",
                                        port, ca.server.cert_file.string(), ca.server.key_file.string(), www.string()),
                            {port}, "$connection $server_protocol $uri");
  options.extra_ca_file = ca.ca_file.string();
  asio::thread_pool pool{2};
  auto client = net::http::Client::create(pool.get_executor(), options);
  EXPECT_TRUE(client) << client.error().message();
  std::vector<std::future<std::expected<net::http::FullResponse, net::Error>>> answers;
  answers.reserve(8);
  for (int i = 0; i < 8; ++i) {
    answers.push_back(asio::co_spawn(pool, client->fetch({.url = fmt::format("https://127.0.0.1:{}/object", port)}),
                                     asio::use_future));
  }
  for (auto& a : answers) {
    auto got = a.get();
    if (!got) {
      ADD_FAILURE() << got.error().message();
      continue;
    }
    EXPECT_EQ(got->head.status, 200);
  }
  // nginx logs a request once it has sent the answer, which the client may
  // have read whole before that: the eight lines are waited for.
  EXPECT_TRUE(test_support::eventually([&] { return nginx.access_lines().size() >= 8; }));
  Seen seen;
  for (const auto& line : nginx.access_lines()) {
    std::istringstream words(line);
    std::string connection, protocol;
    words >> connection >> protocol;
    seen.connections.insert(connection);
    seen.protocols.insert(protocol);
  }
  return seen;
}

TEST(ConnectionSpread, StreamsShareOneConnectionUnlessEachMayCarryOnlySoMany) {
  const Seen shared = eight_at_once({});
  EXPECT_EQ(shared.protocols, std::set<std::string>{"HTTP/2.0"});
  EXPECT_EQ(shared.connections.size(), 1u);

  // Two streams a connection: eight requests need four connections at least,
  // and none waits for another's connection to come up first.
  const Seen spread = eight_at_once({.max_streams_per_connection = 2});
  EXPECT_EQ(spread.protocols, std::set<std::string>{"HTTP/2.0"});
  EXPECT_GE(spread.connections.size(), 4u);
}

}  // namespace
