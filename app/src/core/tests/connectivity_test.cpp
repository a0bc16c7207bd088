// The launcher's one connectivity state follows what its requests meet: a
// server that refuses, one that stops answering or a name that cannot be
// looked up turns it offline with that cause in words, the next answer
// (an error status is an answer too) turns it online, and each change
// reaches the page once, in order.
#include "core/connectivity.hpp"

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

#include "app-test-support/recorded_events.hpp"
#include "net/http.hpp"
#include "net/name_lookup.hpp"
#include "runtime/clock.hpp"
#include "test-support/http_server.hpp"
#include "test-support/outage_proxy.hpp"

namespace {

using app_test::RecordedEvents;

namespace asio = boost::asio;
using namespace std::chrono_literals;

const std::string online = R"(connectivity {"online":true,"reason":null,"throttle":null})";
std::string offline(const std::string& reason) {
  return R"(connectivity {"online":false,"reason":")" + reason + R"(","throttle":null})";
}

struct ConnectivityOfRequests : ::testing::Test {
  ConnectivityOfRequests() {
    server.route("GET", "/ok", [](const test_support::HttpRequest&) { return test_support::HttpResponse::text("ok"); });
    server.route("GET", "/busy",
                 [](const test_support::HttpRequest&) { return test_support::HttpResponse::text("busy", 503); });
    server.route("GET", "/silent", [](const test_support::HttpRequest&) {
      test_support::HttpResponse r = test_support::HttpResponse::text("late");
      r.stall = 60s;
      return r;
    });
    connectivity->install();
  }
  ~ConnectivityOfRequests() override { net::fail_name_lookups({}); }

  // The request's outcome is the state's business, not the test's.
  void get(const std::string& url) { (void)asio::co_spawn(pool, client->fetch({.url = url}), asio::use_future).get(); }
  // The same server as a package repository.
  void get_elsewhere(const std::string& url) {
    (void)asio::co_spawn(pool, repository->fetch({.url = url}), asio::use_future).get();
  }
  std::string via_proxy(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(proxy.port()) + path;
  }

  test_support::HttpServer server;
  test_support::OutageProxy proxy{server.port()};
  asio::thread_pool pool{2};
  std::shared_ptr<RecordedEvents> events = std::make_shared<RecordedEvents>();
  std::unique_ptr<orvane::core::Connectivity> connectivity = std::make_unique<orvane::core::Connectivity>(events);
  std::optional<net::http::Client> client = [this]() -> std::optional<net::http::Client> {
    auto made = net::http::Client::create(pool.get_executor(), {.stall_timeout = 2s, .server_noun = "service"});
    if (!made) return std::nullopt;
    return std::move(*made);
  }();
  std::optional<net::http::Client> repository = [this]() -> std::optional<net::http::Client> {
    auto made = net::http::Client::create(pool.get_executor(), {.stall_timeout = 2s, .server_noun = "repository"});
    if (!made) return std::nullopt;
    return std::move(*made);
  }();
};

TEST_F(ConnectivityOfRequests, FollowsWhatEachRequestMeetsInOrder) {
  ASSERT_TRUE(client && repository);
  get(via_proxy("/ok"));  // online already: nothing to say
  proxy.begin_outage();
  get(via_proxy("/ok"));  // the kept connection died with the link: silence
  get(via_proxy("/ok"));  // a new one is refused
  get(via_proxy("/ok"));  // the same cause again: nothing new
  proxy.end_outage();
  get(via_proxy("/ok"));
  get(server.url("/silent"));
  get(server.url("/busy"));              // a server that answers, however, is reached
  get_elsewhere(server.url("/silent"));  // a package repository's silence says nothing of the connection
  net::fail_name_lookups([](std::string_view host) { return host == "service.example"; });
  get("http://service.example/ok");
  orvane::core::report_reached();  // the chat socket is up again
  orvane::core::report_unreached("The chat connection was lost. Check your connection");

  EXPECT_EQ(events->sent(),
            (std::vector<std::string>{
                offline("The service stopped answering. Check your connection"),
                offline("Can't reach the service: it refused the connection. Check your connection or proxy"),
                online,
                offline("The service stopped answering. Check your connection"),
                online,
                offline("Can't reach the service: its name could not be looked up. Check your connection"),
                online,
                offline("The chat connection was lost. Check your connection"),
            }));
  EXPECT_FALSE(connectivity->status().online);
}

// Once its owner is gone, requests and reports tell nobody.
TEST_F(ConnectivityOfRequests, EndsWithItsOwner) {
  ASSERT_TRUE(client);
  connectivity.reset();
  proxy.begin_outage();
  get(via_proxy("/ok"));
  orvane::core::report_unreached("The chat connection was lost. Check your connection");
  EXPECT_TRUE(events->sent().empty());
}

// Offline is said again now and then, for a page that began listening after
// the change; online, the page's own start, never is.
TEST(ConnectivityResaid, AnUnchangedOfflineStateIsSaidAgainAfterAWhile) {
  runtime::ManualClock clock;
  auto events = std::make_shared<RecordedEvents>();
  orvane::core::Connectivity connectivity(events, clock);
  const std::string lost = "The CDN stopped answering. Check your connection";
  connectivity.unreached(lost);
  connectivity.unreached(lost);
  clock.advance(orvane::core::Connectivity::resay_after - 1s);
  connectivity.unreached(lost);
  clock.advance(1s);
  connectivity.unreached(lost);
  connectivity.reached();
  clock.advance(orvane::core::Connectivity::resay_after);
  connectivity.reached();
  EXPECT_EQ(events->sent(), (std::vector<std::string>{offline(lost), offline(lost), online}));
}

// A wait the CDN asks for is told as that wait, online: the answers that
// come meanwhile (the refusals are answers) leave it until its end, a
// failure to reach a server replaces it, and an answer after its end ends it.
TEST(ConnectivityThrottle, HoldsUntilItsResumeTimeWhileOnline) {
  runtime::ManualClock clock;
  auto events = std::make_shared<RecordedEvents>();
  orvane::core::Connectivity connectivity(events, clock);
  const auto resume = std::chrono::system_clock::now() + 120s;
  const std::string words = orvane::core::throttle_words("CDN", 429, 120, resume);
  EXPECT_TRUE(words.starts_with("The CDN asked the launcher to wait 120 s (too many requests); resuming at ")) << words;
  EXPECT_EQ(words.size(), std::string_view("The CDN asked the launcher to wait 120 s (too many requests); "
                                           "resuming at 23:14")
                              .size());
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(resume.time_since_epoch()).count();
  const std::string throttled = R"(connectivity {"online":true,"reason":null,"throttle":{"words":")" + words +
                                R"(","resume_at_ms":)" + std::to_string(ms) + "}}";
  connectivity.throttled(words, resume);
  ASSERT_TRUE(connectivity.status().throttle);
  EXPECT_TRUE(connectivity.status().online);
  connectivity.reached();
  clock.advance(119s);
  connectivity.reached();
  EXPECT_EQ(events->sent(), (std::vector<std::string>{throttled}));
  clock.advance(1s);
  connectivity.reached();
  EXPECT_EQ(events->sent(), (std::vector<std::string>{throttled, online}));

  const std::string lost = "The CDN stopped answering. Check your connection";
  connectivity.throttled(words, resume + 120s);
  connectivity.unreached(lost);
  EXPECT_FALSE(connectivity.status().throttle);
  EXPECT_EQ(events->sent().back(), offline(lost));
}

// What a failure says of reaching the server, and what says nothing of it.
TEST(ConnectivityWords, OnlyFailuresToReachTheServerCount) {
  using K = net::ErrorKind;
  struct Case {
    net::Error error;
    std::optional<std::string> words;
  };
  const std::vector<Case> cases = {
      {net::Error(K::connect, "x").with_reach(net::Reach::unanswered),
       "Can't reach the CDN: it did not answer. Check your connection"},
      {net::Error(K::connect_timeout, "x"), "Can't reach the CDN. Check your connection"},
      {net::Error(K::stall, "no data received for 30000 ms"), "The CDN stopped answering. Check your connection"},
      {net::Error(K::closed, "x"), "The connection to the CDN was lost. Check your connection"},
      {net::Error(K::tls, "certificate has expired"), std::nullopt},
      {net::Error(K::invalid_url, "x"), std::nullopt},
      {net::Error(K::http_protocol, "x"), std::nullopt},
      {net::Error(K::cancelled, "x"), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(orvane::core::unreached_words(c.error, "CDN"), c.words) << c.error.message();
}

}  // namespace
