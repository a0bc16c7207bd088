// The CDN client, its concurrency limit, the bandwidth cap and the chunk
// task, against the loopback CDN with an injected clock.

#include <atomic>
#include <chrono>
#include <exception>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <thread>

#include <gtest/gtest.h>

#include "kdist-core/cdn/client.hpp"
#include "kdist-core/cdn/concurrency.hpp"
#include "kdist-core/cdn/rate_limiter.hpp"
#include "kdist-core/update/chunk_fetch.hpp"
#include "kdist-core/update/chunk_io.hpp"
#include "logging/capture.hpp"
#include "runtime/clock.hpp"
#include "runtime/runtime.hpp"
#include "test-support/fake_cdn.hpp"
#include "test-support/http_server.hpp"
#include "test-support/seal.hpp"
#include "test-support/temp_env.hpp"
#include "tree_fixture.hpp"

namespace {

using namespace std::chrono_literals;
using namespace kdist_core;
using cdn::AdaptiveLimit;
using cdn::BandwidthLimiter;
using cdn::CdnClient;
using test_support::Bytes;
using test_support::FakeCdn;
using update::ChunkJob;
using update::ChunkSource;

// Runs a task on the runtime while this thread moves the clock on by `step`
// whenever the task sleeps on it; `injected` is the clock time it took.
template <class T>
T drive(runtime::Runtime& rt, runtime::ManualClock& clock, boost::asio::awaitable<T> task,
        std::chrono::nanoseconds step = 1ms, std::chrono::nanoseconds* injected = nullptr) {
  auto done = std::make_shared<std::atomic<bool>>(false);
  auto out = std::make_shared<std::optional<T>>();
  auto thrown = std::make_shared<std::exception_ptr>();
  rt.spawn([](boost::asio::awaitable<T> t, std::shared_ptr<std::optional<T>> o, std::shared_ptr<std::exception_ptr> e,
              std::shared_ptr<std::atomic<bool>> d) -> boost::asio::awaitable<void> {
    try {
      auto v = co_await std::move(t);
      o->emplace(std::move(v));
    } catch (...) {
      *e = std::current_exception();
    }
    d->store(true);
  }(std::move(task), out, thrown, done));
  const auto t0 = clock.now();
  while (!done->load()) {
    if (clock.sleepers() > 0) {
      clock.advance(step);
    } else {
      std::this_thread::sleep_for(100us);
    }
  }
  if (injected) *injected = clock.now() - t0;
  if (*thrown) std::rethrow_exception(*thrown);
  return std::move(**out);
}

crypto::Key key_of(std::uint8_t seed) {
  crypto::Key k{};
  for (std::size_t i = 0; i < k.size(); ++i) k[i] = static_cast<std::uint8_t>(seed * 7uz + i);
  return k;
}

// A loopback port nothing listens on.
std::uint16_t closed_port() {
  test_support::HttpServer gone;
  return static_cast<std::uint16_t>(gone.port());
}

TEST(RateLimiter, SetLimitRules) {
  runtime::ManualClock clock;
  BandwidthLimiter l(4'194'304, clock);
  EXPECT_FALSE(l.current().limiter);
  struct Case {
    std::uint64_t rate;
    std::uint32_t burst;
    std::int64_t interval_ns;
  };
  const Case cases[] = {{100'000, 65'536, 10'000},        {262'144, 65'536, 3'814},
                        {1'048'576, 262'144, 953},        {100 * 1'048'576ull, 4'194'304, 9},
                        {3'000'000'000ull, 4'194'304, 1}, {1, 65'536, 1'000'000'000}};
  for (const auto& c : cases) {
    l.set_limit(true, c.rate);
    auto cap = l.current();
    ASSERT_TRUE(cap.limiter) << c.rate;
    EXPECT_EQ(cap.burst, c.burst) << c.rate;
    EXPECT_EQ(cap.limiter->emission_interval().count(), c.interval_ns) << c.rate;
    EXPECT_EQ(l.limit()->bytes_per_sec, c.rate);
  }
  l.set_limit(true, 0);
  EXPECT_FALSE(l.current().limiter);
  EXPECT_EQ(l.current().burst, 0u);
  l.set_limit(true, 5'000'000);
  l.set_limit(false, 5'000'000);
  EXPECT_FALSE(l.current().limiter);
  EXPECT_FALSE(l.limit());
}

TEST(RateLimiter, GcraAdmitsBurstThenRate) {
  runtime::ManualClock clock;
  // One byte per second after a full first burst.
  cdn::RateLimiter r(1s, 65'536, clock);
  EXPECT_FALSE(r.try_admit(65'536, 0ns));
  auto wait = r.try_admit(1, 0ns);
  ASSERT_TRUE(wait);
  EXPECT_EQ(*wait, 1s);
  EXPECT_FALSE(r.try_admit(1, 1s));
  EXPECT_TRUE(r.try_admit(1, 1s));
  // More than the limiter can ever admit is let through at once.
  EXPECT_FALSE(r.try_admit(65'537, 1s));
}

TEST(RateLimiter, CapChangeAppliesFromTheNextPiece) {
  runtime::ManualClock clock;
  BandwidthLimiter l(4'194'304, clock);
  l.set_limit(true, 100'000);
  auto old = l.current();
  l.set_limit(true, 1'048'576);
  // The old limiter still works for whoever copied it; the new one is fresh.
  EXPECT_NE(old.limiter, l.current().limiter);
  EXPECT_FALSE(old.limiter->try_admit(65'536, 0ns));
  EXPECT_TRUE(old.limiter->try_admit(65'536, 0ns));
  EXPECT_FALSE(l.current().limiter->try_admit(262'144, 0ns));
}

TEST(AdaptiveLimit, GrowsWithSuccessesAndHalvesOnThrottle) {
  AdaptiveLimit limit;
  EXPECT_EQ(limit.current(), 8u);
  // Before any throttle, a round of successes doubles the limit.
  for (int i = 0; i < 8; ++i) limit.on_success();
  EXPECT_EQ(limit.current(), 16u);
  EXPECT_EQ(limit.available(), 16u);
  // So does each answer: a round of answers and successes triples it.
  for (int i = 0; i < 16; ++i) limit.on_answered(std::chrono::milliseconds(1));
  EXPECT_EQ(limit.current(), 32u);
  EXPECT_EQ(limit.available(), 32u);
  for (int i = 0; i < 100; ++i) limit.on_success();
  EXPECT_EQ(limit.current(), 64u);
  limit.on_answered(std::chrono::milliseconds(1));
  EXPECT_EQ(limit.current(), 64u);
  // After one, every tenth success adds a permit, up to the ceiling, and
  // answers add none.
  limit.on_throttled();
  EXPECT_EQ(limit.current(), 32u);
  for (int i = 0; i < 20; ++i) limit.on_answered(std::chrono::milliseconds(1));
  EXPECT_EQ(limit.current(), 32u);
  for (int i = 0; i < 9; ++i) limit.on_success();
  EXPECT_EQ(limit.current(), 32u);
  limit.on_success();
  EXPECT_EQ(limit.current(), 33u);
  EXPECT_EQ(limit.available(), 33u);
  for (int i = 0; i < 310; ++i) limit.on_success();
  EXPECT_EQ(limit.current(), 64u);
  for (int i = 0; i < 100; ++i) limit.on_success();
  EXPECT_EQ(limit.current(), 64u);

  runtime::Runtime rt(2);
  AdaptiveLimit l8;
  std::vector<runtime::Permit> held;
  held.reserve(3);
  for (int i = 0; i < 3; ++i) held.push_back(rt.block_on(l8.acquire()));
  l8.on_throttled();
  EXPECT_EQ(l8.current(), 4u);
  EXPECT_EQ(l8.available(), 1u);
  held.clear();
  EXPECT_EQ(l8.available(), 4u);

  AdaptiveLimit busy;
  for (int i = 0; i < 8; ++i) held.push_back(rt.block_on(busy.acquire()));
  busy.on_throttled();
  EXPECT_EQ(busy.current(), 8u);
  held.clear();

  AdaptiveLimit one;
  for (int i = 0; i < 3; ++i) one.on_throttled();
  EXPECT_EQ(one.current(), 1u);
  one.on_throttled();
  EXPECT_EQ(one.current(), 1u);
  EXPECT_EQ(one.available(), 1u);
}

// A process with few descriptors to spare caps the requests at once: free
// permits above the cap go at once, and neither successes nor a higher cap
// raise it again.
TEST(AdaptiveLimit, ACapWithdrawsFreePermitsAndHoldsGrowthUnderIt) {
  AdaptiveLimit limit;
  limit.cap(3);
  EXPECT_EQ(limit.current(), 3u);
  EXPECT_EQ(limit.available(), 3u);
  for (int i = 0; i < 100; ++i) limit.on_success();
  EXPECT_EQ(limit.current(), 3u);
  limit.cap(40);
  for (int i = 0; i < 100; ++i) limit.on_success();
  EXPECT_EQ(limit.current(), 3u);
  limit.cap(0);
  EXPECT_EQ(limit.current(), AdaptiveLimit::kMin);

  // Permits held stay with their requests.
  runtime::Runtime rt(2);
  AdaptiveLimit busy;
  std::vector<runtime::Permit> held;
  held.reserve(6);
  for (int i = 0; i < 6; ++i) held.push_back(rt.block_on(busy.acquire()));
  busy.cap(2);
  EXPECT_EQ(busy.current(), 6u);
  EXPECT_EQ(busy.available(), 0u);
  EXPECT_EQ(busy.ceiling(), 2u);
}

TEST(CdnPaths, TemplatesRetryAfterAndBase) {
  crypto::ContentHash zero{};
  const std::string text = crypto::hash_text(zero);
  EXPECT_EQ(cdn::chunk_path("d1", zero), "/depot/d1/c/" + text);
  EXPECT_EQ(cdn::patch_path("d1", zero), "/depot/d1/d/" + text);
  // Plain ids stay as they are; others stay one segment.
  EXPECT_EQ(cdn::encode_segment("game-win_64.x~1"), "game-win_64.x~1");
  EXPECT_EQ(cdn::encode_segment("a/b?c#d e%"), "a%2Fb%3Fc%23d%20e%25");
  EXPECT_EQ(cdn::encode_segment(".."), "%2E%2E");

  const std::pair<const char*, std::optional<std::uint64_t>> ra[] = {{"120", 120},
                                                                     {"+5", 5},
                                                                     {" 5", std::nullopt},
                                                                     {"5 ", std::nullopt},
                                                                     {"-1", std::nullopt},
                                                                     {"1.5", std::nullopt},
                                                                     {"+", std::nullopt},
                                                                     {"", std::nullopt},
                                                                     {"Wed, 21 Oct 2026 07:28:00 GMT", std::nullopt},
                                                                     {"18446744073709551615", 18446744073709551615ull},
                                                                     {"18446744073709551616", std::nullopt}};
  for (auto [v, want] : ra) EXPECT_EQ(cdn::parse_retry_after(v), want) << v;
  net::http::Headers h{{"Content-Type", "x", false}, {"RETRY-AFTER", "7", false}, {"retry-after", "9", false}};
  EXPECT_EQ(cdn::retry_after(h), 7u);

  runtime::Runtime rt(1);
  auto a = CdnClient::create(rt, "x/", 4 << 20, "ua");
  auto b = CdnClient::create(rt, "x//", 4 << 20, "ua");
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->base_url(), "x");
  EXPECT_EQ(b->base_url(), "x");
  auto c = std::move(*a).with_headers({{"A", "1"}});
  EXPECT_EQ(c.headers().size(), 1u);
  c = std::move(c).with_headers({});
  EXPECT_TRUE(c.headers().empty());
  const cdn::RetryPolicy& retry = c.retry_policy();
  EXPECT_EQ(retry.retries, 4u);
  EXPECT_EQ(retry.first_delay, 500ms);
  EXPECT_EQ(retry.longest_retry_after, 3600s);
  EXPECT_EQ(retry.chunk_attempts, 3u);
  EXPECT_EQ(retry.uncancellable_retry_after, 60s);
}

// A loopback CDN, a client on an injected clock and a part file.
class ChunkFetch : public ::testing::Test {
 protected:
  ChunkFetch() {
    auto c = CdnClient::create(rt, fake.base_url(), 4 << 20, std::string(cdn::kUserAgent));
    EXPECT_TRUE(c);
    client = std::make_shared<CdnClient>(std::move(*c).with_clock(clock).with_headers({{"X-Block", "k1"}}));
    part = *update::OpenFile::open_part(dir / "f.kxpart");
  }

  ChunkJob job(const crypto::ContentHash& hash, std::uint64_t chunk_size = 1 << 20, std::uint64_t index = 0) {
    ChunkJob j;
    j.chunk_hash = hash;
    j.chunk_kek = kek;
    j.chunk_size = chunk_size;
    j.index = index;
    j.part_file = part;
    j.depot_id = "d1";
    j.cdn = client;
    j.pause = pause;
    j.io_permits = permits;
    j.runtime = &rt;
    return j;
  }

  test_support::Chunk serve(const Bytes& plain) {
    auto c = test_support::make_chunk(kek, plain);
    fake.put_chunk("d1", crypto::hash_text(c.hash), c.stored);
    return c;
  }

  std::string url_of(const crypto::ContentHash& h) { return fake.base_url() + cdn::chunk_path("d1", h); }

  runtime::Runtime rt{4};
  runtime::ManualClock clock;
  FakeCdn fake;
  test_support::TempDir dir;
  crypto::Key kek = key_of(3);
  std::shared_ptr<CdnClient> client;
  std::shared_ptr<update::OpenFile> part;
  update::PauseFlag pause;
  std::shared_ptr<runtime::Semaphore> permits = std::make_shared<runtime::Semaphore>(2);
};

TEST_F(ChunkFetch, DownloadsDecryptsChecksAndWrites) {
  const Bytes plain = tree_fixture::random_bytes(300'000, 1);
  auto c = serve(plain);
  auto done = drive(rt, clock, update::fetch_chunk_task(job(c.hash, 1 << 20, 2)));
  ASSERT_TRUE(done) << done.error().message();
  EXPECT_EQ(done->bytes, plain);
  EXPECT_EQ(done->index, 2u);
  EXPECT_EQ(done->source, ChunkSource::Downloaded);
  Bytes back(1 << 20);
  auto got = update::read_chunk(part->fd(), 2, 1 << 20, back);
  ASSERT_TRUE(got);
  EXPECT_EQ(Bytes(got->begin(), got->end()), plain);
  auto reqs = fake.server().requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].header("X-Block"), "k1");
  EXPECT_EQ(reqs[0].header("User-Agent"), "orvane-launcher/0.6.37");
  // Chunks are compressed already: no compression is asked for.
  EXPECT_EQ(reqs[0].header("Accept-Encoding"), "identity");
  EXPECT_EQ(client->downloaded_bytes(), c.stored.size());
  EXPECT_EQ(client->concurrency().successes(), 1u);
}

TEST_F(ChunkFetch, LocalCopiesNeedNoRequest) {
  const Bytes a = tree_fixture::random_bytes(1000, 2), b = tree_fixture::random_bytes(600, 3);
  // The part file holds chunk 0 right; the installed file holds chunk 1.
  ASSERT_TRUE(update::write_at(part->fd(), 0, 1000, a));
  ASSERT_TRUE(update::write_at(part->fd(), 1, 1000, Bytes(600, 0)));
  tree_fixture::write_file(dir / "f", [&] {
    Bytes all = a;
    all.insert(all.end(), b.begin(), b.end());
    return all;
  }());
  auto installed = update::OpenFile::open_read(dir / "f");
  ASSERT_TRUE(installed);

  auto j0 = job(crypto::hash_blob(a), 1000, 0);
  j0.check_part_file = true;
  j0.reuse = true;
  j0.installed_file = installed;
  auto d0 = drive(rt, clock, update::fetch_chunk_task(j0));
  ASSERT_TRUE(d0);
  EXPECT_EQ(d0->source, ChunkSource::Cached);  // the part file wins

  auto j1 = job(crypto::hash_blob(b), 1000, 1);
  j1.check_part_file = true;  // its bytes there are wrong
  j1.reuse = true;
  j1.installed_file = installed;
  auto d1 = drive(rt, clock, update::fetch_chunk_task(j1));
  ASSERT_TRUE(d1);
  EXPECT_EQ(d1->source, ChunkSource::Reused);
  EXPECT_EQ(d1->bytes, b);
  EXPECT_EQ(fake.requests(), 0u);
  EXPECT_EQ(tree_fixture::read_text(dir / "f.kxpart"), tree_fixture::read_text(dir / "f"));

  // Past the installed file's end there is nothing to reuse: downloaded.
  const Bytes c = tree_fixture::random_bytes(100, 4);
  auto served = serve(c);
  auto j2 = job(served.hash, 1000, 5);
  j2.reuse = true;
  j2.installed_file = installed;
  j2.io_permits = nullptr;  // inline file work gives the same result
  auto d2 = drive(rt, clock, update::fetch_chunk_task(j2));
  ASSERT_TRUE(d2);
  EXPECT_EQ(d2->source, ChunkSource::Downloaded);
  EXPECT_EQ(fake.requests(), 1u);
}

TEST_F(ChunkFetch, NotFoundIsThreeRequestsWithoutDelay) {
  crypto::ContentHash h = crypto::hash_blob(Bytes{1, 2, 3});
  std::chrono::nanoseconds injected{};
  auto done = drive(rt, clock, update::fetch_chunk_task(job(h)), 1ms, &injected);
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().message(), "cdn error: 404 for " + url_of(h));
  EXPECT_EQ(fake.requests(), 3u);
  EXPECT_EQ(injected, 0ns);
  EXPECT_EQ(client->concurrency().current(), 8u);
}

TEST_F(ChunkFetch, ServerErrorsBackOffFifteenRequests) {
  crypto::ContentHash h = crypto::hash_blob(Bytes{4});
  fake.always("*", FakeCdn::Reply::status_only(503));
  std::chrono::nanoseconds injected{};
  auto done = drive(rt, clock, update::fetch_chunk_task(job(h)), 10ms, &injected);
  ASSERT_FALSE(done);
  const std::string url = url_of(h);
  EXPECT_EQ(done.error().message(), "cdn exhausted retries for " + url + ": cdn error: 503 for " + url);
  EXPECT_EQ(fake.requests(), 15u);
  // Three attempts of 0.5 + 1 + 2 + 4 s, each delay up to twice as long.
  EXPECT_GE(injected, 3 * 7500ms);
  EXPECT_LT(injected, 3 * 15000ms + 200ms);
  EXPECT_EQ(client->concurrency().current(), 1u);
}

// What the page is told of a stall: the request under way, and while it
// sleeps after a failure, that it waits to try again; neither once it ends.
TEST_F(ChunkFetch, ARequestInItsBackOffCountsAsRetrying) {
  crypto::ContentHash h = crypto::hash_blob(Bytes{5});
  fake.always("*", FakeCdn::Reply::status_only(503));
  EXPECT_EQ(client->requests_in_flight(), 0u);
  auto done = std::make_shared<std::atomic<bool>>(false);
  rt.spawn([](std::shared_ptr<CdnClient> c, std::string path,
              std::shared_ptr<std::atomic<bool>> d) -> boost::asio::awaitable<void> {
    auto got = c->get_with_retry(std::move(path), 1024);
    (void)co_await std::move(got);
    d->store(true);
  }(client, cdn::chunk_path("d1", h), done));
  clock.wait_for_sleepers(1);
  EXPECT_EQ(client->requests_in_flight(), 1u);
  EXPECT_EQ(client->requests_retrying(), 1u);
  while (!done->load()) {
    if (clock.sleepers() > 0) clock.advance(10s);
    std::this_thread::sleep_for(100us);
  }
  EXPECT_EQ(client->requests_retrying(), 0u);
  EXPECT_EQ(client->requests_in_flight(), 0u);
}

// The policy's numbers are the chunk's: each attempt is one request with a
// fresh set of retries, and a wait the server asks for uses none of them.
TEST_F(ChunkFetch, ThePolicySetsWhatAChunkCosts) {
  cdn::RetryPolicy policy;
  policy.retries = 1;
  policy.chunk_attempts = 2;
  policy.first_delay = 100ms;
  policy.longest_retry_after = 2s;
  auto strict = std::make_shared<CdnClient>(CdnClient(*client).with_retry(policy));
  auto c = serve(tree_fixture::random_bytes(700, 11));
  const std::string path = FakeCdn::chunk_path("d1", crypto::hash_text(c.hash));
  const std::string url = url_of(c.hash);
  using Reply = FakeCdn::Reply;
  struct Case {
    const char* what;
    std::vector<Reply> replies;
    std::optional<Reply> then;  // none: the stored chunk
    std::size_t requests;
    std::string error;  // empty: the chunk arrives
    std::chrono::nanoseconds min_wait, max_wait;
  };
  const std::vector<Case> cases = {
      {"busy",
       {},
       Reply::status_only(503),
       4,  // two attempts of a request and its retry
       "cdn exhausted retries for " + url + ": cdn error: 503 for " + url,
       2 * 100ms,
       2 * 200ms + 50ms},
      {"missing", {}, Reply::status_only(404), 2, "cdn error: 404 for " + url, 0ms, 0ms},
      // The 404 ends the first attempt; the second has its retry again.
      {"fresh retries",
       {Reply::status_only(503), Reply::status_only(404), Reply::status_only(503)},
       {},
       4,
       "",
       2 * 100ms,
       2 * 200ms + 50ms},
      // Two waits asked for within one attempt of one retry; a huge one is
      // capped.
      {"asking to wait",
       {Reply::status_only(429, "1"), Reply::status_only(429, "99999999999")},
       {},
       3,
       "",
       3s,
       3s + 50ms},
  };
  for (const auto& k : cases) {
    fake.clear_behaviour();
    fake.server().clear_requests();
    fake.script(path, k.replies);
    if (k.then) fake.always(path, *k.then);
    std::chrono::nanoseconds injected{};
    auto j = job(c.hash);
    j.cdn = strict;
    auto done = drive(rt, clock, update::fetch_chunk_task(j), 1ms, &injected);
    if (k.error.empty()) {
      ASSERT_TRUE(done) << k.what << ": " << done.error().message();
    } else {
      ASSERT_FALSE(done) << k.what;
      EXPECT_EQ(done.error().message(), k.error) << k.what;
    }
    EXPECT_EQ(fake.requests(), k.requests) << k.what;
    EXPECT_GE(injected, k.min_wait) << k.what;
    EXPECT_LE(injected, k.max_wait) << k.what;
  }
}

// A port that refuses is a transport failure like any other here: backed
// off and asked again, attempt after attempt.
TEST_F(ChunkFetch, ARefusedConnectionIsBackedOff) {
  auto made = CdnClient::create(rt, "http://127.0.0.1:" + std::to_string(closed_port()), 4 << 20, "ua");
  ASSERT_TRUE(made);
  auto refused = std::make_shared<CdnClient>(std::move(*made).with_clock(clock));
  auto j = job(crypto::hash_blob(Bytes{6}));
  j.cdn = refused;
  std::chrono::nanoseconds injected{};
  auto done = drive(rt, clock, update::fetch_chunk_task(j), 10ms, &injected);
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().kind(), DistError::Kind::CdnRetriesExhausted);
  EXPECT_GE(injected, 3 * 7500ms);
  EXPECT_LT(injected, 3 * 15000ms + 200ms);
}

TEST_F(ChunkFetch, RetryAfterIsHonouredAndCapped) {
  const Bytes plain = tree_fixture::random_bytes(5000, 5);
  auto c = serve(plain);
  const std::string path = FakeCdn::chunk_path("d1", crypto::hash_text(c.hash));
  struct Case {
    std::string header;
    std::chrono::nanoseconds min, max;
    std::chrono::nanoseconds step;
  };
  const Case cases[] = {{"+3", 3s, 3s + 50ms, 1ms},
                        {"3", 3s, 3s + 50ms, 1ms},
                        // Not seconds: the first back-off delay instead.
                        {"Wed, 21 Oct 2026 07:28:00 GMT", 500ms, 1000ms + 50ms, 1ms},
                        // Past 64 bits is no number either.
                        {"99999999999999999999", 500ms, 1000ms + 50ms, 1ms},
                        // A huge value waits one hour, not for ever.
                        {"99999999999", 3600s, 3600s + 2s, 1s}};
  for (const auto& k : cases) {
    fake.script(path, {FakeCdn::Reply::status_only(429, k.header)});
    std::chrono::nanoseconds injected{};
    auto done = drive(rt, clock, client->get_with_retry(cdn::chunk_path("d1", c.hash), cdn::chunk_body_limit()), k.step,
                      &injected);
    ASSERT_TRUE(done) << k.header;
    EXPECT_GE(injected, k.min) << k.header;
    EXPECT_LE(injected, k.max) << k.header;
  }
}

// "Retry-After: 0" to every request is no licence to ask again at once: each
// wait shorter than the back-off's own step waits the step, which grows as
// it does after a failure, so six refusals cost at least 0.5 + 1 + 2 + 4 +
// 8 + 16 s. The throttles lower the request limit all the same, and while a
// request sleeps the server's wait out, the client tells it.
TEST_F(ChunkFetch, ARetryAfterBelowTheBackOffStepWaitsTheStep) {
  auto c = serve(tree_fixture::random_bytes(5000, 8));
  const std::string path = FakeCdn::chunk_path("d1", crypto::hash_text(c.hash));
  fake.script(path, std::vector<FakeCdn::Reply>(6, FakeCdn::Reply::status_only(429, "0")));
  EXPECT_FALSE(client->server_wait());
  auto done = std::make_shared<std::atomic<bool>>(false);
  rt.spawn([](std::shared_ptr<CdnClient> cl, std::string p,
              std::shared_ptr<std::atomic<bool>> d) -> boost::asio::awaitable<void> {
    auto got = cl->get_with_retry(std::move(p), cdn::chunk_body_limit());
    auto body = co_await std::move(got);
    EXPECT_TRUE(body);
    d->store(true);
  }(client, cdn::chunk_path("d1", c.hash), done));
  const auto t0 = clock.now();
  std::optional<cdn::ServerWait> first_wait;
  while (!done->load()) {
    if (clock.sleepers() > 0) {
      if (!first_wait) first_wait = client->server_wait();
      clock.advance(10ms);
    } else {
      std::this_thread::sleep_for(100us);
    }
  }
  const auto waited = clock.now() - t0;
  EXPECT_EQ(fake.requests(), 7u);
  EXPECT_GE(waited, 31500ms);
  EXPECT_LE(waited, 2 * 31500ms + 200ms);
  EXPECT_LT(client->concurrency().current(), AdaptiveLimit::kInitial);
  EXPECT_FALSE(client->server_wait());
  ASSERT_TRUE(first_wait);
  EXPECT_EQ(first_wait->status, 429);
  EXPECT_EQ(first_wait->seconds, 1u);  // the floor's half second and its jitter
}

// A request answered after a failure leaves one line in the log: what failed
// last, and after how many tries it went through.
TEST_F(ChunkFetch, AnAnswerAfterARetryIsLogged) {
  logging::LogCapture log;
  auto c = serve(tree_fixture::random_bytes(5000, 6));
  const std::string path = FakeCdn::chunk_path("d1", crypto::hash_text(c.hash));
  fake.script(path, {FakeCdn::Reply::status_only(503)});
  auto done = drive(rt, clock, client->get_with_retry(cdn::chunk_path("d1", c.hash), cdn::chunk_body_limit()));
  ASSERT_TRUE(done) << done.error().message();
  const auto answered = log.find("answered after a retry");
  ASSERT_EQ(answered.size(), 1u);
  EXPECT_EQ(answered[0].target, "kdist_core::cdn");
  EXPECT_EQ(answered[0].field("url"), url_of(c.hash));
  EXPECT_EQ(answered[0].field("tries"), "2");
  EXPECT_EQ(answered[0].field("last_error"), "cdn error: 503 for " + url_of(c.hash));
}

// The block header is the CDN's access token: it stays on the origin that
// was asked, whichever hops a redirect chain takes.
TEST_F(ChunkFetch, TheBlockHeaderNeverLeavesItsOrigin) {
  const Bytes plain = tree_fixture::random_bytes(4000, 6);
  auto c = serve(plain);
  const std::string path = FakeCdn::chunk_path("d1", crypto::hash_text(c.hash));
  test_support::HttpServer other;
  other.route("GET", path, [&](const test_support::HttpRequest&) {
    test_support::HttpResponse r;
    r.body = std::string(c.stored.begin(), c.stored.end());
    return r;
  });
  other.route("GET", "/back", [&](const test_support::HttpRequest&) {
    test_support::HttpResponse r;
    r.status = 302;
    r.headers.emplace_back("Location", fake.base_url() + "/home" + path);
    return r;
  });
  auto redirect = [](std::string to) {
    return [to](const test_support::HttpRequest&) {
      test_support::HttpResponse r;
      r.status = 302;
      r.headers.emplace_back("Location", to);
      return r;
    };
  };
  // The handler's own copy: the server may still hold it when `c` goes.
  fake.server().route("GET", "/home" + path,
                      [body = std::string(c.stored.begin(), c.stored.end())](const test_support::HttpRequest&) {
                        test_support::HttpResponse r;
                        r.body = body;
                        return r;
                      });
  struct Case {
    const char* what;
    std::string first_hop;
    std::vector<bool> carried;  // per request: the CDN's first, then the others in order
  };
  const Case cases[] = {
      {"to another origin", other.url(path), {true, false}},
      {"within its origin", "/home" + path, {true, true}},
      {"away and back", other.url("/back"), {true, false, true}},
  };
  for (const auto& k : cases) {
    fake.server().route("GET", path, redirect(k.first_hop));
    fake.server().clear_requests();
    other.clear_requests();
    auto done = drive(rt, clock, client->get_with_retry(path, cdn::chunk_body_limit()));
    ASSERT_TRUE(done) << k.what << ": " << done.error().message();
    std::vector<std::optional<std::string>> seen;
    for (const auto& r : fake.server().requests())
      if (r.path == path) seen.push_back(r.header("X-Block"));
    for (const auto& r : other.requests()) seen.push_back(r.header("X-Block"));
    for (const auto& r : fake.server().requests())
      if (r.path != path) seen.push_back(r.header("X-Block"));
    ASSERT_EQ(seen.size(), k.carried.size()) << k.what;
    for (std::size_t i = 0; i < seen.size(); ++i)
      EXPECT_EQ(seen[i].has_value(), k.carried[i]) << k.what << ", request " << i;
  }
}

TEST_F(ChunkFetch, BandwidthCapMetersTheBody) {
  BandwidthLimiter limiter(4'194'304, clock);
  limiter.set_limit(true, 1'048'576);
  auto capped = std::make_shared<CdnClient>(CdnClient(*client).with_rate_limiter(limiter));
  fake.put("/blob", std::string(4'194'304, 'b'));
  std::chrono::nanoseconds injected{};
  auto body = drive(rt, clock, capped->get_with_retry("/blob", 8 << 20), 250us, &injected);
  ASSERT_TRUE(body);
  EXPECT_EQ(body->size(), 4'194'304u);
  // The first 256 KiB burst is free, the rest costs 953 ns a byte: 3.747 s.
  EXPECT_GE(injected, 3740ms);
  EXPECT_LE(injected, 3850ms);
}

TEST_F(ChunkFetch, PauseDuringATricklingBody) {
  auto c = serve(tree_fixture::random_bytes(200'000, 6));
  FakeCdn::Reply slow;
  slow.trickle_chunk = 1000;
  slow.trickle_interval = 50ms;  // 10 s for the whole body
  fake.always("*", slow);
  std::thread pauser([&] {
    fake.server().wait_for_requests(1);
    std::this_thread::sleep_for(300ms);
    pause.pause();
  });
  const auto t0 = std::chrono::steady_clock::now();
  auto done = drive(rt, clock, update::fetch_chunk_task(job(c.hash)));
  const auto took = std::chrono::steady_clock::now() - t0;
  pauser.join();
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().kind(), DistError::Kind::Paused);
  EXPECT_EQ(fake.requests(), 1u);
  // Noticed at the next 100 ms poll, long before the body would have ended
  // (10 s): the bound leaves a loaded two-core run most of that margin.
  EXPECT_LT(took, 8s);
  // Paused before the start: no request at all.
  auto again = drive(rt, clock, update::fetch_chunk_task(job(c.hash)));
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message(), "operation paused");
  EXPECT_EQ(fake.requests(), 1u);
}

TEST_F(ChunkFetch, BadContentIsRetriedByAttempts) {
  const Bytes plain = tree_fixture::random_bytes(1000, 7);
  auto h = crypto::hash_blob(plain);
  const std::string path = FakeCdn::chunk_path("d1", crypto::hash_text(h));
  // Sealed right but holding other content: the digest differs three times.
  const Bytes other = tree_fixture::random_bytes(1000, 8);
  fake.put(path, test_support::text_of(test_support::seal(crypto::content_key(kek, h), h, test_support::zstd(other))));
  auto done = drive(rt, clock, update::fetch_chunk_task(job(h)));
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().message(), "chunk hash mismatch: expected " + crypto::hash_text(h) + ", got " +
                                        crypto::hash_text(crypto::hash_blob(other)));
  EXPECT_EQ(fake.hits(path), 3u);

  // Not decryptable, and not zstd: the same three attempts.
  fake.put(path, "garbage that is long enough to have a tag");
  auto bad = drive(rt, clock, update::fetch_chunk_task(job(h)));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(), "decryption failed");
  fake.put(path, test_support::text_of(test_support::seal(crypto::content_key(kek, h), h, plain)));
  auto raw = drive(rt, clock, update::fetch_chunk_task(job(h)));
  ASSERT_FALSE(raw);
  EXPECT_EQ(raw.error().kind(), DistError::Kind::DecompressionFailed);
  EXPECT_EQ(fake.hits(path), 9u);

  // A body larger than any chunk can be fails the attempt without retries.
  fake.put(path, std::string(cdn::chunk_body_limit() + 1, 'x'));
  auto big = drive(rt, clock, update::fetch_chunk_task(job(h)));
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error().kind(), DistError::Kind::Network);
  EXPECT_EQ(fake.hits(path), 12u);
}

TEST_F(ChunkFetch, WriteFailureEndsAtOnce) {
  auto c = serve(tree_fixture::random_bytes(1000, 9));
  tree_fixture::write_file(dir / "ro", std::string_view("x"));
  auto j = job(c.hash);
  j.part_file = update::OpenFile::open_read(dir / "ro");
  auto done = drive(rt, clock, update::fetch_chunk_task(j));
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().kind(), DistError::Kind::Io);
  EXPECT_EQ(fake.requests(), 1u);
}

TEST_F(ChunkFetch, DeltaIsDecryptedDecompressedAndChecked) {
  const crypto::Key pk = key_of(9);
  const Bytes delta = tree_fixture::random_bytes(50'000, 10);
  manifest::PatchEntry e;
  e.path = "f";
  e.delta_hash = Multihash(crypto::hash_blob(delta));
  e.delta_size = delta.size();
  const auto h = e.delta_hash.digest();
  fake.put_delta("d1", crypto::hash_text(h),
                 test_support::text_of(test_support::seal(crypto::content_key(pk, h), h, test_support::zstd(delta))));
  auto got = drive(rt, clock, client->fetch_delta("d1", e, pk));
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_EQ(*got, delta);

  // The same object under the chunk key does not decrypt; one byte less
  // than it holds fails to decompress; a body far past what delta_size can
  // be stored as fails before it is all received.
  auto wrong = drive(rt, clock, client->fetch_delta("d1", e, kek));
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().message(), "decryption failed");
  e.delta_size = delta.size() - 1;
  auto small = drive(rt, clock, client->fetch_delta("d1", e, pk));
  ASSERT_FALSE(small);
  EXPECT_EQ(small.error().kind(), DistError::Kind::DecompressionFailed);
  e.delta_size = 10;
  auto tiny = drive(rt, clock, client->fetch_delta("d1", e, pk));
  ASSERT_FALSE(tiny);
  EXPECT_EQ(tiny.error().kind(), DistError::Kind::Network);
  // Large deltas keep working: the limit follows the entry, not the chunk size.
  e.delta_size = std::uint64_t{1} << 34;
  EXPECT_GT(cdn::delta_body_limit(e), cdn::chunk_body_limit());
  EXPECT_LE(cdn::delta_body_limit(e), crypto::kMaxStoredLen);
}

}  // namespace
