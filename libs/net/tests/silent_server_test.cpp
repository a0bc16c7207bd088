// A live server that pauses mid-body is slow, not dead: under the client's
// own settings (keepalive probes, the 30 s read limit) a pause of 8 s ends
// no transfer, even while the same server takes new connections and answers
// them. Only evidence on the connection itself ends it.
#include <chrono>
#include <string>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

#include "net/http.hpp"
#include "test-support/http_server.hpp"

namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;

TEST(SilentServer, APauseUnderTheReadLimitEndsNoTransferWhileTheServerAnswersOthers) {
  // Outlives the server, whose threads read it until they are joined.
  const std::string body(64u << 10, 'p');
  test_support::HttpServer server;
  server.route("GET", "/paused", [&](const test_support::HttpRequest&) {
    auto r = test_support::HttpResponse{};
    r.body = body;
    r.trickle_chunk = body.size() / 2;
    r.trickle_interval = 8s;
    return r;
  });
  server.route("GET", "/ok", [](const test_support::HttpRequest&) { return test_support::HttpResponse::text("ok"); });
  asio::thread_pool pool{2};
  auto client = net::http::Client::create(pool.get_executor(), net::http::ClientOptions{});
  ASSERT_TRUE(client);

  // Awaited within the expression: the coroutine refers to the lambda.
  const auto got = asio::co_spawn(
                       pool,
                       [&]() -> asio::awaitable<std::expected<std::string, net::Error>> {
                         net::http::Request req{.url = server.url("/paused")};
                         auto sending = client->send(std::move(req));
                         auto r = co_await std::move(sending);
                         if (!r) co_return std::unexpected(r.error());
                         std::string all;
                         for (bool asked_others = false;;) {
                           auto next = r->next_chunk();
                           auto c = co_await std::move(next);
                           if (!c) co_return std::unexpected(c.error());
                           if (!*c) co_return all;
                           all += **c;
                           if (!asked_others) {
                             asked_others = true;
                             // New connections to the server open and are answered during
                             // the pause: no word on the paused one.
                             for (int i = 0; i < 3; ++i) {
                               net::http::Request ok{.url = server.url("/ok")};
                               auto fetching = client->fetch(std::move(ok));
                               auto other = co_await std::move(fetching);
                               EXPECT_TRUE(other && other->head.status == 200);
                             }
                           }
                         }
                       }(),
                       asio::use_future)
                       .get();
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_EQ(*got, body);
}

}  // namespace
