// A depot manifest whose first request does not reach the CDN: a handshake
// that stalls after TCP connected and a name that does not resolve yet are
// waited out, in words, as a busy CDN is.
#include <atomic>
#include <future>
#include <memory>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "kdist-core/cdn/rate_limiter.hpp"
#include "logging/capture.hpp"
#include "net/name_lookup.hpp"
#include "runtime/clock.hpp"
#include "runtime/runtime.hpp"
#include "test-support/fake_cdn.hpp"
#include "test-support/https_server.hpp"
#include "test-support/publisher.hpp"
#include "test-support/stall_proxy.hpp"
#include "test-support/temp_env.hpp"
#include "update/manifests.hpp"

namespace {

namespace kc = kdist_core;
namespace up = orvane::update;
using namespace std::chrono_literals;

// The chain of load_depot's error, or "(loaded)".
std::string load(runtime::Runtime& rt, up::ManifestClient client, kc::DepotEntry entry, kc::crypto::Key kek) {
  auto done = std::make_shared<std::promise<std::string>>();
  auto result = done->get_future();
  rt.spawn([](up::ManifestClient http, kc::DepotEntry e, kc::crypto::Key k,
              std::shared_ptr<std::promise<std::string>> out) -> boost::asio::awaitable<void> {
    auto loading = up::load_depot(std::move(http), std::move(e), k);
    auto loaded = co_await std::move(loading);
    out->set_value(loaded ? "(loaded)" : loaded.error().chain());
  }(std::move(client), std::move(entry), kek, done));
  return result.get();
}

// What the manifest fetch told the log while it waited.
std::vector<std::string> notices(const logging::LogCapture& logs) {
  std::vector<std::string> out;
  for (const auto& e : logs.find("update: manifest not fetched; trying again"))
    out.push_back(e.field("notice").value());
  return out;
}

kc::cdn::RetryPolicy quick_retries() {
  kc::cdn::RetryPolicy retry;
  retry.first_delay = 10ms;
  return retry;
}

TEST(ManifestReach, AHandshakeThatStallsOnTheFirstConnectionIsTriedAgain) {
  test_support::TempDir dir;
  test_support::HttpsServer cdn(dir / "tls");
  cdn.route("GET", "/m", [](const test_support::HttpRequest&) { return test_support::HttpResponse::text("sealed"); });
  // The first connection passes none of the server's bytes: the client's
  // hello is never answered.
  test_support::StallProxy proxy({.upstream_port = cdn.port(), .pass_bytes = 0, .stalls = 1});
  runtime::Runtime rt(2);
  net::http::ClientOptions options;
  // Short, for the stalled handshake's sake; on a loaded machine a later
  // handshake may outlast it as well, and is tried again the same way.
  options.connect_timeout = 3s;
  options.extra_ca_file = cdn.ca_file().string();
  options.server_noun = "CDN";
  auto http = net::http::Client::create(rt.executor(), options);
  ASSERT_TRUE(http);
  kc::DepotEntry entry;
  entry.depot_id = "d1";
  entry.manifest_url = fmt::format("https://127.0.0.1:{}/m", proxy.port());

  logging::LogCapture logs;
  const std::string error =
      load(rt, up::ManifestClient{*http, &runtime::SystemClock::instance(), quick_retries()}, entry, {});
  // Fetched on a later connection: what fails now is the bytes themselves.
  EXPECT_TRUE(error.starts_with("decrypt depot manifest for d1")) << error;
  EXPECT_EQ(proxy.stalls(), 1u);
  // One notice for each connection that was not set up, the stalled first
  // among them, and the last one fetched.
  const auto told = notices(logs);
  ASSERT_GE(told.size(), 1u);
  EXPECT_EQ(proxy.connections(), told.size() + 1);
  for (const auto& notice : told) {
    EXPECT_TRUE(
        notice.starts_with("Can't reach the CDN: the secure connection was not set up in time. Check your "
                           "connection, proxy or firewall; retrying in "))
        << notice;
  }
}

TEST(ManifestReach, ANameThatResolvesLateIsWaitedFor) {
  runtime::Runtime rt(2);
  test_support::FakeCdn cdn;
  auto depot = test_support::make_depot("d1", 1024, 1);
  depot.add(cdn, "a.bin", test_support::Bytes(3000, 7));
  kc::DepotEntry entry = depot.publish(cdn);
  // "late.localhost" is the loopback once its name resolves.
  const std::string loopback = "127.0.0.1";
  entry.manifest_url->replace(entry.manifest_url->find(loopback), loopback.size(), "late.localhost");
  auto kek = up::decode_depot_kek(entry);
  ASSERT_TRUE(kek);
  std::atomic<int> lookups{0};
  net::fail_name_lookups([&](std::string_view host) { return host == "late.localhost" && lookups++ < 2; });

  auto client = up::manifest_http_client(rt.executor(), runtime::SystemClock::instance(), quick_retries());
  ASSERT_TRUE(client);
  logging::LogCapture logs;
  const std::string loaded = load(rt, *client, entry, *kek);
  net::fail_name_lookups({});
  EXPECT_EQ(loaded, "(loaded)");
  EXPECT_EQ(lookups, 3);
  const auto told = notices(logs);
  ASSERT_EQ(told.size(), 2u);
  for (const auto& notice : told) {
    EXPECT_TRUE(
        notice.starts_with("Can't reach the CDN: its name could not be looked up. Check your connection; retrying in "))
        << notice;
    EXPECT_TRUE(notice.ends_with(" s.")) << notice;
  }

  // Later than the retries of one request: waited for as long as a chunk's
  // three attempts wait for it.
  lookups = 0;
  net::fail_name_lookups([&](std::string_view host) { return host == "late.localhost" && lookups++ < 12; });
  EXPECT_EQ(load(rt, *client, entry, *kek), "(loaded)");
  net::fail_name_lookups({});
  EXPECT_EQ(lookups, 13);

  // A name that never resolves ends in the same words, after those retries:
  // twelve waits, as many as a chunk's three attempts wait.
  lookups = 0;
  net::fail_name_lookups([&](std::string_view host) { return host == "late.localhost" && ++lookups > 0; });
  const std::string failed = load(rt, *client, entry, *kek);
  net::fail_name_lookups({});
  EXPECT_EQ(lookups, 13);
  EXPECT_TRUE(failed.starts_with(
      "fetch encrypted manifest for depot d1: Can't reach the CDN: its name could not be looked up. Check your "
      "connection ("))
      << failed;
}

// A manifest's bytes come from the CDN as a chunk's do, and pay for
// themselves under the same cap: what the manifest took is missing from the
// allowance the chunks find.
TEST(ManifestReach, AManifestsBytesArePaidForUnderTheDownloadCap) {
  runtime::Runtime rt(2);
  test_support::FakeCdn cdn;
  auto depot = test_support::make_depot("d1", 1024, 1);
  depot.add(cdn, "a.bin", test_support::Bytes(3000, 7));
  kc::DepotEntry entry = depot.publish(cdn);
  auto kek = up::decode_depot_kek(entry);
  ASSERT_TRUE(kek);
  runtime::ManualClock clock;
  auto limiter = std::make_shared<kc::cdn::BandwidthLimiter>(4u << 20, clock);
  limiter->set_limit(true, std::uint64_t{16} * 1024);
  auto client = up::manifest_http_client(rt.executor(), clock, quick_retries());
  ASSERT_TRUE(client);
  const auto plain = rt.block_on(client->http.fetch({.url = *entry.manifest_url}));
  ASSERT_TRUE(plain);
  const std::uint64_t size = plain->body.size();
  ASSERT_GT(size, 0u);
  client->limiter = limiter;
  EXPECT_EQ(load(rt, *client, entry, *kek), "(loaded)");
  const auto cap = limiter->current();
  ASSERT_TRUE(cap.limiter);
  EXPECT_TRUE(cap.limiter->try_admit(cap.burst - size + 1, {}).has_value());
  EXPECT_FALSE(cap.limiter->try_admit(cap.burst - size, {}).has_value());
}

}  // namespace
