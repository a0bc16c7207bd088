/*
 * Drives a whole publish against a fake registry and storage: BeginPublish returns an upload plan,
 * the archive goes out in PUT requests, and CompletePublish or AbortPublish closes it. Each test
 * scripts the plan and the storage replies, calls run, then inspects the requests that arrived.
 * Retry pauses sleep on a manual clock, which stands still until a test advances it. Since run
 * blocks, tests that expect pauses move the clock from a second thread and join it before reading
 * what it recorded.
 */
#include "kpm-core/publish.hpp"

#include <atomic>
#include <chrono>
#include <exception>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <gtest/gtest.h>

#include "runtime/clock.hpp"
#include "runtime/runtime.hpp"
#include "test-support/fake_registry.hpp"
#include "test-support/http_server.hpp"
#include "test-support/listing_builder.hpp"
#include "test-support/temp_env.hpp"

namespace {

namespace registry = kpm_core::registry;
using kpm_core::errors::Error;
using namespace std::chrono_literals;

// Hashing 50 of 200 bytes is what the outcome should report as progress 0.25.
const std::string complete_reply =
    R"({"data":{"kpm":{"completePublish":{"id":"p1","name":"com.x","version":"1.0.0","state":"pending",)"
    R"("reasons":[{"code":"scan","message":"queued"}],"progress":{"bytesHashed":50,"totalBytes":200}}}}})";
const std::string abort_reply = R"({"data":{"kpm":{"abortPublish":true}}})";

class Publish : public ::testing::Test {
 protected:
  // The closing calls get a default reply here. BeginPublish has none, so a test must script a
  // plan before it calls run.
  Publish() {
    reg.reply("CompletePublish", complete_reply);
    reg.reply("AbortPublish", abort_reply);
    client.emplace(*registry::RegistryClient::create(rt.executor(), reg.base_url(),
                                                     std::make_shared<registry::StaticAuth>("Bearer k")));
  }

  void archive(const std::string& bytes) { std::ofstream(dir / "p.zip", std::ios::binary) << bytes; }
  // A multipart plan over the storage paths given, in that order.
  void multipart(std::int64_t part_size, const std::vector<std::pair<int, std::string>>& parts) {
    std::vector<std::pair<int, std::string>> urls;
    urls.reserve(parts.size());
    for (const auto& [number, path] : parts) urls.emplace_back(number, reg.storage_url(path));
    multipart_at(part_size, urls);
  }
  // A multipart plan over the part URLs given, in that order.
  void multipart_at(std::int64_t part_size, const std::vector<std::pair<int, std::string>>& parts) {
    std::string list;
    for (const auto& [number, url] : parts) {
      if (!list.empty()) list += ',';
      list += R"({"partNumber":)" + std::to_string(number) + R"(,"url":")" + url + R"("})";
    }
    reg.reply("BeginPublish",
              R"({"data":{"kpm":{"beginPublish":{"id":"p1","upload":{"kind":"multipart","uploadId":"u",)"
              R"("parts":[)" +
                  list + R"(],"partSize":)" + std::to_string(part_size) +
                  R"(,"headers":[{"name":"x-amz-acl","value":"private"}]}}}}})");
  }
  void single(const std::string& path) {
    reg.reply("BeginPublish", R"({"data":{"kpm":{"beginPublish":{"id":"p1","upload":{"kind":"single","url":")" +
                                  reg.storage_url(path) + R"(","partSize":0,"headers":[]}}}}})");
  }
  std::expected<registry::PublishOutcome, Error> run() {
    registry::PublishRequest request{
        R"({"name":"com.x","version":"1.0.0"})", std::nullopt, dir / "p.zip", "com.x", "1.0.0", {}};
    return rt.block_on(registry::publish(*client, {&rt, &clock}, request));
  }

  test_support::TempDir dir;
  test_support::FakeRegistry reg;
  runtime::ManualClock clock;
  // Members are destroyed in reverse order, so the client goes before the runtime whose executor
  // it was given, and the runtime before the clock and registry.
  runtime::Runtime rt{2};
  std::optional<registry::RegistryClient> client;
};

TEST_F(Publish, MultipartPartsFromTheirOffsetsReportedSorted) {
  archive("0123456789");
  // The plan lists the parts as 3, 1, 2, but a part's bytes follow from its number: with size 4,
  // part n starts at (n - 1) * 4, so part 3 starts at 8 and holds the last two of ten bytes.
  multipart(4, {{3, "/s/3"}, {1, "/s/1"}, {2, "/s/2"}});
  for (int n : {1, 2, 3}) reg.storage("/s/" + std::to_string(n), {200}, "\"e" + std::to_string(n) + "\"");
  auto out = run();
  ASSERT_TRUE(out) << out.error().message();
  EXPECT_EQ(reg.storage_requests("/s/1").at(0).body, "0123");
  EXPECT_EQ(reg.storage_requests("/s/2").at(0).body, "4567");
  EXPECT_EQ(reg.storage_requests("/s/3").at(0).body, "89");
  const auto put = reg.storage_requests("/s/1").at(0);
  EXPECT_EQ(put.header("x-amz-acl"), "private");
  // The storage gets the plan's headers only; the registry's bearer credential must not travel to
  // it.
  EXPECT_FALSE(put.header("Authorization"));
  EXPECT_FALSE(put.header("Content-Type"));

  const auto begin = reg.calls("BeginPublish").at(0).body;
  EXPECT_NE(begin.find(R"("size":10,"sha256":")" + test_support::ListingBuilder::sha256_hex("0123456789") +
                       R"(","signature":null)"),
            std::string::npos)
      << begin;
  const auto complete = reg.calls("CompletePublish").at(0).body;
  EXPECT_NE(
      complete.find(
          R"("variables":{"id":"p1","parts":[{"partNumber":1,"etag":"\"e1\""},{"partNumber":2,"etag":"\"e2\""},{"partNumber":3,"etag":"\"e3\""}]})"),
      std::string::npos)
      << complete;
  EXPECT_EQ(out->state.text(), "pending");
  EXPECT_EQ(out->progress, 0.25);
  ASSERT_EQ(out->reasons.size(), 1u);
  EXPECT_TRUE(reg.calls("AbortPublish").empty());
}

TEST_F(Publish, AtMostFourPartsInFlight) {
  archive(std::string(8, 'x'));
  std::vector<std::pair<int, std::string>> parts;
  for (int n = 1; n <= 8; ++n) {
    parts.emplace_back(n, "/m/" + std::to_string(n));
    // The delay keeps each PUT open long enough to overlap with others. The lower bound of 2
    // proves that parts run side by side without demanding that the limit of 4 is reached.
    reg.storage("/m/" + std::to_string(n), {200}, "\"e\"", 150ms);
  }
  multipart(1, parts);
  ASSERT_TRUE(run());
  EXPECT_LE(reg.max_in_flight(), 4u);
  EXPECT_GE(reg.max_in_flight(), 2u);
}

// How long the upload's next pause lasts on the clock, advanced in 10 ms
// steps once it sleeps; none when it never sleeps (the publish ended) or
// sleeps beyond `longest`.
std::optional<std::chrono::milliseconds> next_pause(runtime::ManualClock& clock, const std::atomic<bool>& ended,
                                                    std::chrono::milliseconds longest) {
  while (clock.sleepers() == 0) {
    if (ended) return std::nullopt;
    std::this_thread::sleep_for(1ms);
  }
  std::chrono::milliseconds slept{0};
  // Counting in 10 ms steps rounds up: a pause of 1234 ms is measured as 1240. The result can thus
  // exceed the real pause by almost one step, which the caller's upper bound allows for.
  while (clock.sleepers() > 0 && slept <= longest) {
    clock.advance(10ms);
    slept += 10ms;
  }
  if (clock.sleepers() > 0) return std::nullopt;
  return slept;
}

TEST_F(Publish, RetriesPauseTheBackOffWithJitter) {
  archive("abcd");
  multipart(4, {{1, "/r/1"}});
  reg.storage("/r/1", {503, 503, 503, 200}, "\"e\"");
  std::atomic<bool> ended{false};
  std::vector<std::optional<std::chrono::milliseconds>> pauses;
  // The clock has to move while run blocks this thread. Three 503s before the 200 mean three
  // pauses, one for each step in the list.
  std::thread advancer([&] {
    for (auto step : {1000ms, 2000ms, 4000ms}) pauses.push_back(next_pause(clock, ended, 2 * step));
  });
  auto out = run();
  // Set before the join, so an advancer still waiting for a pause that will not come gives up
  // instead of hanging the test.
  ended = true;
  advancer.join();
  ASSERT_TRUE(out) << out.error().message();
  EXPECT_EQ(reg.storage_requests("/r/1").size(), 4u);
  // Each pause is its step plus a jitter of up to the step, and they are
  // not all the bare steps.
  ASSERT_EQ(pauses.size(), 3u);
  bool jittered = false;
  for (std::size_t i = 0; i < pauses.size(); ++i) {
    // The shift doubles the step: 1000, 2000, then 4000 ms, so the last pause may reach 8000.
    const auto step = std::chrono::milliseconds(1000 << i);
    ASSERT_TRUE(pauses[i]) << "pause " << i;
    EXPECT_GE(*pauses[i], step) << "pause " << i;
    EXPECT_LE(*pauses[i], 2 * step + 10ms) << "pause " << i;
    // More than 10 ms above the step cannot come from rounding, so it must be jitter.
    jittered = jittered || *pauses[i] > step + 10ms;
  }
  EXPECT_TRUE(jittered);
}

// A storage that asks for patience: the next PUT goes out once the wait it
// asked for is over, and not before.
TEST_F(Publish, ABusyStorageIsAskedAgainAfterItsRetryAfter) {
  archive("abcd");
  test_support::HttpServer storage;
  std::atomic<int> puts{0};
  storage.route("PUT", "/b/1", [&](const test_support::HttpRequest&) {
    if (puts++ == 0) {
      test_support::HttpResponse busy = test_support::HttpResponse::text("slow down", 429);
      busy.headers.emplace_back("Retry-After", "3");
      return busy;
    }
    test_support::HttpResponse done = test_support::HttpResponse::text("", 200);
    done.headers.emplace_back("ETag", "\"e\"");
    return done;
  });
  multipart_at(4, {{1, storage.url("/b/1")}});
  std::atomic<bool> ended{false};
  std::optional<bool> early;
  std::optional<bool> on_time;
  std::thread advancer([&] {
    while (clock.sleepers() == 0) {
      if (ended) return;
      std::this_thread::sleep_for(1ms);
    }
    // One millisecond short of the 3 seconds asked for, the upload must still be asleep; the last
    // millisecond must wake it. The wait is therefore exactly the Retry-After value, with no
    // jitter on top.
    clock.advance(3s - 1ms);
    early = clock.sleepers() == 0;
    clock.advance(1ms);
    on_time = clock.sleepers() == 0;
  });
  auto out = run();
  ended = true;
  advancer.join();
  ASSERT_TRUE(out) << out.error().message();
  EXPECT_EQ(puts.load(), 2);
  // Comparing the optional also fails when no pause was seen, since it is then empty and equals
  // neither value.
  EXPECT_EQ(early, false);
  EXPECT_EQ(on_time, true);
}

TEST_F(Publish, FailuresAbort) {
  archive("abcd");
  // Four 503s: the last status stands. A 404 is not retried (no sleeper ever waits).
  multipart(4, {{1, "/f/1"}});
  reg.storage("/f/1", {503});
  // Four attempts have three pauses between them. Ten seconds outlasts the longest one, a 4 s step
  // plus up to 4 s of jitter.
  std::thread advancer([&] {
    for (int i = 0; i < 3; ++i) {
      clock.wait_for_sleepers(1);
      clock.advance(10s);
    }
  });
  auto busy = run();
  advancer.join();
  ASSERT_FALSE(busy);
  const auto* http = busy.error().get_if<Error::Http>();
  ASSERT_NE(http, nullptr);
  EXPECT_EQ(http->status, 503);
  EXPECT_EQ(reg.calls("AbortPublish").size(), 1u);

  reg.storage("/f/1", {404});
  auto missing = run();
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), reg.storage_url("/f/1") + ": HTTP 404");

  // A part without an ETag still counts; the others run; then the abort.
  archive("abcdefgh");
  multipart(4, {{1, "/n/1"}, {2, "/n/2"}});
  reg.storage("/n/1", {200}, "\"e\"");
  reg.storage("/n/2", {200});
  auto no_etag = run();
  ASSERT_FALSE(no_etag);
  EXPECT_EQ(no_etag.error().message(), "part 2 upload returned no ETag");
  EXPECT_EQ(reg.storage_requests("/n/1").size(), 1u);
  // One abort for each of the three failed runs in this test.
  EXPECT_EQ(reg.calls("AbortPublish").size(), 3u);
}

// A refusal other than 429 is the storage's last word: no pause, one PUT.
TEST_F(Publish, AClientErrorIsNotRetried) {
  archive("abcd");
  for (const int status : {400, 403, 404, 409, 413}) {
    const std::string path = "/x/" + std::to_string(status);
    multipart(4, {{1, path}});
    // A second PUT would get 200, so a mistaken retry would turn the refusal into a success.
    reg.storage(path, {status, 200}, "\"e\"");
    std::atomic<bool> ended{false};
    std::atomic<int> pauses{0};
    // Keeps the clock moving, so that an unwanted pause is counted instead of blocking run for
    // good.
    std::thread advancer([&] {
      while (!ended) {
        if (clock.sleepers() > 0) {
          ++pauses;
          clock.advance(10s);
        }
        std::this_thread::sleep_for(1ms);
      }
    });
    auto out = run();
    ended = true;
    advancer.join();
    ASSERT_FALSE(out) << status;
    const auto* http = out.error().get_if<Error::Http>();
    ASSERT_NE(http, nullptr) << status;
    EXPECT_EQ(http->status, status);
    EXPECT_EQ(pauses.load(), 0) << status;
    EXPECT_EQ(reg.storage_requests(path).size(), 1u) << status;
  }
}

TEST_F(Publish, AnArchiveThatCanNoLongerBeReadFailsForTheArchive) {
  // Cut short during the first part's pause: its next attempt finds the
  // file shorter than the part, which is not retried.
  archive("abcdefgh");
  multipart(4, {{1, "/t/1"}, {2, "/t/2"}});
  reg.storage("/t/1", {503, 200}, "\"e1\"");
  reg.storage("/t/2", {200}, "\"e2\"");
  std::atomic<bool> ended{false};
  std::thread advancer([&] {
    // The pause shows that the size and hash are already taken and the first attempt has been
    // sent. Cutting the file to 2 bytes now leaves the 4-byte part unreadable only for the retry.
    clock.wait_for_sleepers(1);
    std::filesystem::resize_file(dir / "p.zip", 2);
    while (!ended) {
      if (clock.sleepers() > 0) clock.advance(10s);
      std::this_thread::sleep_for(1ms);
    }
  });
  auto out = run();
  ended = true;
  advancer.join();
  ASSERT_FALSE(out);
  const auto* io = out.error().get_if<Error::Io>();
  // The read failure is reported, not the 503 that led to the retry.
  ASSERT_NE(io, nullptr) << out.error().message();
  EXPECT_EQ(io->path, dir / "p.zip");
  EXPECT_EQ(io->io.text(), "failed to fill whole buffer");
  EXPECT_EQ(reg.calls("AbortPublish").size(), 1u);
  EXPECT_TRUE(reg.calls("CompletePublish").empty());
}

// The publish is abandoned while two parts wait out their pauses and one is
// in flight: it ends only once every part job has, and sends nothing more,
// the abort included.
TEST_F(Publish, AnAbandonedPublishSendsNothingMore) {
  archive(std::string(12, 'x'));
  multipart(4, {{1, "/c/1"}, {2, "/c/2"}, {3, "/c/3"}});
  reg.storage("/c/1", {503, 200}, "\"e\"");
  reg.storage("/c/2", {200}, "\"e\"", 2s);
  reg.storage("/c/3", {503, 200}, "\"e\"");
  registry::PublishRequest request{
      R"({"name":"com.x","version":"1.0.0"})", std::nullopt, dir / "p.zip", "com.x", "1.0.0", {}};
  auto strand = boost::asio::make_strand(rt.executor());
  boost::asio::cancellation_signal abandon;
  std::promise<std::exception_ptr> ended;
  boost::asio::co_spawn(
      strand, registry::publish(*client, {&rt, &clock}, request),
      boost::asio::bind_cancellation_slot(abandon.slot(), [&](std::exception_ptr e, auto) { ended.set_value(e); }));
  // Two sleepers are parts 1 and 3 after their 503s; the loop below waits until the slow PUT of
  // part 2 has arrived.
  clock.wait_for_sleepers(2);
  while (reg.storage_requests("/c/2").empty()) std::this_thread::sleep_for(1ms);
  // A cancellation signal is not thread-safe, so it is emitted on the strand the publish runs on.
  boost::asio::post(strand, [&] { abandon.emit(boost::asio::cancellation_type::terminal); });
  auto end = ended.get_future();
  ASSERT_EQ(end.wait_for(60s), std::future_status::ready);
  EXPECT_TRUE(end.get());  // it stopped where it stood
  EXPECT_EQ(clock.sleepers(), 0u);

  // Ten seconds would wake any pause left behind, and its retry would show up as a second request.
  clock.advance(10s);
  EXPECT_EQ(reg.storage_requests("/c/1").size(), 1u);
  EXPECT_EQ(reg.storage_requests("/c/3").size(), 1u);
  EXPECT_TRUE(reg.calls("AbortPublish").empty());
  EXPECT_TRUE(reg.calls("CompletePublish").empty());
}

TEST_F(Publish, PlanChecks) {
  // The part count is the archive size divided by the part size, rounded up: 4 bytes at size 4
  // make 1 part, 8 make 2, none make 0. A size of zero is refused on its own, as no count follows
  // from it. Numbers must lie within 1 to the count even when the count matches.
  struct Case {
    std::string archive;
    std::int64_t part_size;
    std::vector<std::pair<int, std::string>> parts;
    std::string message;
  } cases[] = {
      {"abcd", 4, {{1, "/p/1"}, {2, "/p/2"}}, "the registry returned 2 part URLs for 1 parts"},
      {"", 4, {{1, "/p/1"}}, "the registry returned 1 part URLs for 0 parts"},
      {"abcd", 0, {{1, "/p/1"}}, "the registry returned a multipart upload without a part size"},
      {"abcdefgh", 4, {{1, "/p/1"}, {3, "/p/3"}}, "the registry returned part number 3 outside 1 to 2"},
      {"abcdefgh", 4, {{0, "/p/0"}, {1, "/p/1"}}, "the registry returned part number 0 outside 1 to 2"},
  };
  std::size_t aborts = 0;
  for (const auto& c : cases) {
    archive(c.archive);
    multipart(c.part_size, c.parts);
    auto out = run();
    ASSERT_FALSE(out) << c.message;
    EXPECT_EQ(out.error().message(), c.message);
    // The registry has already opened the publish, so each refused plan must abort it once.
    EXPECT_EQ(reg.calls("AbortPublish").size(), ++aborts);
  }
  // Part 1 was valid in some of these plans, yet it was not sent: the whole plan is checked before
  // the first PUT.
  EXPECT_TRUE(reg.storage_requests("/p/0").empty());
  EXPECT_TRUE(reg.storage_requests("/p/1").empty());

  // The kind is matched by exact case, so Single is unknown although single is valid.
  reg.reply("BeginPublish",
            R"({"data":{"kpm":{"beginPublish":{"id":"p1","upload":{"kind":"Single","partSize":0,"headers":[]}}}}})");
  EXPECT_EQ(run().error().message(), "the registry returned an unknown upload kind `Single`");

  // An empty archive with no parts goes straight to CompletePublish with [].
  archive("");
  multipart(4, {});
  ASSERT_TRUE(run());
  EXPECT_NE(reg.calls("CompletePublish").back().body.find(R"("parts":[])"), std::string::npos);

  // A failing CompletePublish is returned without an abort.
  const std::size_t before = reg.calls("AbortPublish").size();
  reg.reply("CompletePublish", R"({"errors":[{"message":"closed"}]})");
  EXPECT_EQ(run().error().message(), "closed");
  EXPECT_EQ(reg.calls("AbortPublish").size(), before);
}

TEST_F(Publish, SingleUploadStreamsTheArchive) {
  const std::string bytes(300uz * 1024, 'z');
  archive(bytes);
  single("/one");
  // No ETag is scripted, and the upload still succeeds. Only multipart parts need one; a single
  // upload reports its parts as null.
  reg.storage("/one", {200});
  auto out = run();
  ASSERT_TRUE(out) << out.error().message();
  EXPECT_EQ(reg.storage_requests("/one").at(0).body, bytes);
  EXPECT_NE(reg.calls("CompletePublish").back().body.find(R"("parts":null)"), std::string::npos);
}

}  // namespace
