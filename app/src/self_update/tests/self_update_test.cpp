// The launcher's self-update against a loopback feed signed with a test key.
#include "self_update/self_update.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

#include "logging/capture.hpp"
#include "records/records.hpp"
#include "runtime/runtime.hpp"
#include "self_update/feed.hpp"
#include "self_update/installer.hpp"
#include "self_update/installer_file.hpp"
#include "self_update/signature.hpp"
#include "self_update/staged_slot.hpp"
#include "self_update/status.hpp"
#include "self_update/texts.hpp"
#include "test-support/http_server.hpp"
#include "test-support/minisign_signer.hpp"
#include "test-support/raw_server.hpp"
#include "test-support/temp_env.hpp"

namespace {

namespace su = orvane::self_update;
using test_support::HttpRequest;
using test_support::HttpResponse;
using test_support::minisign::SigningKey;

// The version the launcher under test claims to run; the feeds' versions are chosen to lie below,
// at or above it.
constexpr std::string_view current = "0.6.37";
constexpr std::string_view feed_path = "/client/latest.json";

std::string b64(std::string_view text) {
  return test_support::minisign::base64(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

struct Entry {
  std::string key;
  std::string url;
  std::string signature;  // base64 of the signature file
};

// Builds the feed's JSON by joining text without escaping, so arguments must already be valid
// inside JSON strings. `extra` goes in after the notes and brings its own leading comma; an empty
// `entries` gives "platforms":{}.
std::string feed(std::string_view version, const std::vector<Entry>& entries, std::string extra = "") {
  std::string platforms;
  for (const auto& e : entries) {
    if (!platforms.empty()) platforms += ",";
    platforms += "\"" + e.key + "\":{\"url\":\"" + e.url + "\",\"signature\":\"" + e.signature + "\"}";
  }
  return "{\"version\":\"" + std::string(version) + "\",\"notes\":\"Fixes\"" + extra + ",\"platforms\":{" + platforms +
         "}}";
}

// Runs a coroutine on the test's runtime and blocks until it ends. An exception thrown inside it
// comes out of get() in the test.
template <class T>
T run(runtime::Runtime& rt, boost::asio::awaitable<T> aw) {
  return boost::asio::co_spawn(rt.executor(), std::move(aw), boost::asio::use_future).get();
}

// Gives each test a loopback server for the feed and the installer, a fresh signing key, and a
// configuration whose callbacks only count or record. A test sets the two responses, runs one of
// the commands and looks at the status, the slot, the events and the requests that came in.
class SelfUpdate : public ::testing::Test {
 protected:
  void SetUp() override {
    // The handler runs while the test body goes on, so it copies the response under the lock that
    // `offer` and `answer_feed` take to replace it.
    server.route("GET", std::string(feed_path), [this](const HttpRequest&) {
      std::lock_guard lock(mutex);
      return feed_response;
    });
    server.route("GET", "/dl/installer", [this](const HttpRequest&) {
      std::lock_guard lock(mutex);
      return installer_response;
    });
    config.endpoints = {server.url(std::string(feed_path))};
    // The base64 of the whole public key file, the form the signature check decodes.
    config.pubkey = b64(key.public_file());
    config.current_version = std::string(current);
    config.args = {"--minimized", "two words"};
    config.temp_root = temp.path();
    config.runtime = &rt;
    config.before_exit = [this] { before_exit_calls++; };
    // Counts instead of ending the process, so the test can go on and look at what is left behind.
    config.exit_process = [this] {
      EXPECT_EQ(before_exit_calls, 1);  // clean-up first
      exits++;
    };
    // Kept as the event's name and its JSON text, so the tests compare the serialised form and not
    // the struct.
    config.progress = [this](const boundary::SelfUpdateProgress& progress) {
      std::lock_guard lock(mutex);
      events.emplace_back(boundary::self_update_progress_event.name, records::to_text(progress).value());
    };
  }

  // The feed offers `version` with an installer signed by `signer`.
  void offer(std::string_view version, std::string installer, const SigningKey& signer, bool prehashed = true,
             std::string trusted = "timestamp:1\tfile:installer") {
    // Signed before the text is moved into the response below.
    const std::string sig = b64(signer.sign(installer, prehashed, trusted));
    std::lock_guard lock(mutex);
    feed_response = HttpResponse::json(feed(version, {{"linux-x86_64-elf", server.url("/dl/installer"), sig}}));
    // Starts from a fresh response, so trickle settings from an earlier step don't carry over.
    installer_response = HttpResponse{};
    installer_response.body = std::move(installer);
  }
  void answer_feed(HttpResponse r) {
    std::lock_guard lock(mutex);
    feed_response = std::move(r);
  }
  std::size_t hits(std::string_view path) const {
    std::size_t n = 0;
    // The comparison adds 1 for a matching path and 0 for another.
    for (const auto& r : server.requests()) n += r.path == path;
    return n;
  }
  std::vector<std::pair<std::string, std::string>> taken_events() {
    std::lock_guard lock(mutex);
    // Leaves the list empty, so each call returns only what came in since the one before.
    return std::exchange(events, {});
  }
  std::string status_json(const boundary::SelfUpdateStatus& s) { return records::to_text(s).value(); }

  test_support::TempEnv env;
  test_support::TempDir temp;
  // What the handlers and the runtime's tasks reach: declared before both,
  // so it is still there while the last request or task ends.
  std::mutex mutex;
  HttpResponse feed_response = HttpResponse::json("{}");
  HttpResponse installer_response;
  std::vector<std::pair<std::string, std::string>> events;
  std::atomic<int> before_exit_calls{0};
  std::atomic<int> exits{0};
  const std::string script = "#!/bin/sh\necho installer\n";
  // Made anew for each test; its public half is what SetUp configures, so a signature by another
  // key must be refused.
  SigningKey key = SigningKey::generate();
  su::UpdaterConfig config;
  su::SelfUpdateState state;
  test_support::HttpServer server;
  // Declared last and so destroyed first, while the server, the state and the configuration its
  // tasks use are still there.
  runtime::Runtime rt{2};
};

// Runs the check against one feed answer after another. No case downloads anything, so `ready`
// stays false throughout.
TEST_F(SelfUpdate, CheckForms) {
  const std::string sig = b64(key.sign("x"));
  const std::string url = server.url("/dl/installer");
  struct Case {
    std::string name;
    HttpResponse response;
    bool available;
    std::optional<std::string> latest;
    std::optional<std::string> error;
  };
  HttpResponse no_content;
  no_content.status = 204;
  // 0.6.37 equals the running version and 0.6.1 lies below it, so neither is offered. "v0.7.0" is
  // offered and reported without its v. A 204 and a feed with builds for other systems only both
  // count as up to date, without an error. The last three fail, each with a text of its own.
  const std::vector<Case> cases = {
      {"same version", HttpResponse::json(feed("0.6.37", {{"linux-x86_64-elf", url, sig}})), false, {}, {}},
      {"lower version", HttpResponse::json(feed("0.6.1", {{"linux-x86_64", url, sig}})), false, {}, {}},
      {"leading v", HttpResponse::json(feed("v0.7.0", {{"linux-x86_64", url, sig}})), true, "0.7.0", {}},
      {"no content", no_content, false, {}, {}},
      {"foreign platforms only",
       HttpResponse::json(feed("0.7.0", {{"windows-x86_64", url, sig}, {"darwin-aarch64", url, sig}})),
       false,
       {},
       {}},
      {"server error",
       HttpResponse::json("{}", 500),
       false,
       {},
       "Could not fetch a valid release JSON from the remote"},
      {"refused", HttpResponse::json("{}", 403), false, {}, "the update server refused the request (HTTP 403)"},
      {"missing signature",
       HttpResponse::json("{\"version\":\"0.7.0\",\"url\":\"" + url + "\"}"),
       false,
       {},
       "the `signature` field was not set on the updater response"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    answer_feed(c.response);
    // A capture for each case, so the count of the log line below belongs to that case alone.
    logging::LogCapture logs;
    boundary::SelfUpdateStatus s = run(rt, su::check_self_update(config, state));
    EXPECT_EQ(s.available, c.available);
    EXPECT_EQ(s.current_version, current);
    EXPECT_EQ(s.latest_version, c.latest);
    // The feeds built by `feed` all carry notes, but the status passes them on only with an
    // offered update.
    EXPECT_EQ(s.notes, c.available ? std::optional<std::string>("Fixes") : std::nullopt);
    EXPECT_FALSE(s.ready);
    EXPECT_EQ(s.error, c.error);
    if (c.name == "foreign platforms only") {
      EXPECT_EQ(logs.find("self-update: feed lists no build for this platform - treating as up to date").size(), 1u);
    }
  }
  // Absent values are written as null and not left out, so the object has the same keys in each
  // form.
  EXPECT_EQ(status_json(su::up_to_date_status(current)),
            "{\"available\":false,\"current_version\":\"0.6.37\",\"latest_version\":null,\"notes\":null,"
            "\"ready\":false,\"error\":null}");
  const auto requests = server.requests();
  // Stops the test here if nothing came in, since front() needs at least one request.
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests.front().header("Accept"), "application/json");
  EXPECT_TRUE(requests.front().header("User-Agent").has_value());
}

// Calls read_feed on texts directly, so no request goes out and the URLs need not exist.
TEST_F(SelfUpdate, FeedDocumentRules) {
  const std::string sig = b64(key.sign("x"));
  // The installer-kind entry wins over the plain one.
  auto both = su::read_feed(
      feed("0.7.0", {{"linux-x86_64", "https://h/plain", sig}, {"linux-x86_64-elf", "https://h/elf", sig}}), current);
  ASSERT_TRUE(both.update);
  EXPECT_EQ(both.update->download_url, "https://h/elf");
  auto plain = su::read_feed(feed("0.7.0", {{"linux-x86_64", "https://h/plain", sig}}), current);
  ASSERT_TRUE(plain.update);
  EXPECT_EQ(plain.update->download_url, "https://h/plain");
  // A bad date refuses the document although the date is never used.
  auto dated =
      su::read_feed(feed("0.7.0", {{"linux-x86_64", "https://h/plain", sig}}, ",\"pub_date\":\"yesterday\""), current);
  ASSERT_TRUE(dated.error);
  EXPECT_EQ(dated.error->kind, su::SelfUpdateFailure::feed_document);
  // Only the fixed start of the text is compared; what follows is shown if the check fails.
  EXPECT_TRUE(dated.error->text.starts_with("invalid value for `pub_date`: ")) << dated.error->text;
  // Pre-releases rank below their release; build metadata only breaks ties.
  EXPECT_FALSE(su::read_feed(feed("0.6.37-rc.1", {{"linux-x86_64", "https://h/p", sig}}), current).update);
  // 0.6.37-rc.1 ranks below the running 0.6.37 and is not offered. 0.6.37+b2 has the same three
  // numbers, so the metadata decides, and a version with it ranks above one without.
  EXPECT_TRUE(su::read_feed(feed("0.6.37+b2", {{"linux-x86_64", "https://h/p", sig}}), current).update);
  // Not JSON ends the check; not a feed tries the next endpoint.
  EXPECT_EQ(su::read_feed("<html>", current).error->kind, su::SelfUpdateFailure::feed_unreadable);
  // Valid JSON but without a version, hence a different kind from the page of HTML above.
  EXPECT_EQ(su::read_feed("{\"notes\":\"x\"}", current).error->kind, su::SelfUpdateFailure::feed_document);

  // The placeholders are replaced in their percent-encoded form too: %7B%7Bbundle_type%7D%7D
  // becomes elf just as {{target}} becomes linux.
  EXPECT_EQ(su::expand_endpoint("https://h/{{target}}/{{arch}}/%7B%7Bbundle_type%7D%7D?v={{current_version}}", "1.2.3"),
            "https://h/linux/x86_64/elf?v=1.2.3");
}

TEST_F(SelfUpdate, UnreachableFeedReportsTransportError) {
  // A port that was free a moment ago and has no listener.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  // The port stays zero, so bind lets the system pick a free one, which getsockname then reads
  // back.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  ::close(fd);
  // The socket is closed by now, so a connection to this port finds no listener. ntohs turns the
  // port from network byte order into the number for the URL.
  config.endpoints = {"http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + std::string(feed_path)};
  auto s = run(rt, su::check_self_update(config, state));
  EXPECT_FALSE(s.available);
  ASSERT_TRUE(s.error);
  EXPECT_FALSE(s.error->empty());
  // A failed connection keeps its own text, apart from the general one that a 500 answer gives.
  EXPECT_NE(*s.error, su::no_valid_release_text);
}

// Follows one build from download to staged, through a second download that finds it already
// there, to a feed that withdraws it.
TEST_F(SelfUpdate, DownloadStagesOnceWithProgress) {
  offer("0.7.0", script + std::string(100000, '#'), key);
  auto first = run(rt, su::download_self_update(config, state));
  ASSERT_TRUE(first) << first.error().text;
  EXPECT_TRUE(first->available);
  EXPECT_TRUE(first->ready);
  EXPECT_EQ(first->latest_version, "0.7.0");
  EXPECT_EQ(first->error, std::nullopt);
  {
    // Held for this block only: the calls further down use the slot and need the mutex themselves.
    std::lock_guard lock(state.staged_mutex);
    ASSERT_TRUE(state.staged);
    EXPECT_EQ(state.staged->update.version, "0.7.0");
    EXPECT_EQ(state.staged->installer.size(), script.size() + 100000);
  }
  auto events = taken_events();
  // At least one progress event and the finished one; the index size() - 2 below relies on it.
  ASSERT_GE(events.size(), 2u);
  // Stops one short of the end, since the last event is the finished one.
  for (std::size_t i = 0; i + 1 < events.size(); ++i) {
    EXPECT_EQ(events[i].first, "self-update-progress");
    EXPECT_TRUE(events[i].second.starts_with("{\"kind\":\"progress\",\"downloaded\":")) << events[i].second;
  }
  // The script's 25 bytes and the padding make 100025, which the last progress event must report
  // both as downloaded and as the full length.
  const std::string size = std::to_string(script.size() + 100000);
  EXPECT_EQ(events[events.size() - 2].second,
            "{\"kind\":\"progress\",\"downloaded\":" + size + ",\"content_length\":" + size + "}");
  EXPECT_EQ(events.back().second, "{\"kind\":\"finished\",\"downloaded\":" + size + "}");
  // The installer was fetched last, and it is asked for as raw bytes where the feed is asked for
  // as JSON.
  EXPECT_EQ(server.requests().back().header("Accept"), "application/octet-stream");

  // The check now sees it ready; a second download fetches the feed only.
  EXPECT_TRUE(run(rt, su::check_self_update(config, state)).ready);
  // Counted after the check, which fetched the feed itself, so the second download must add
  // exactly one.
  const std::size_t feeds = hits(feed_path);
  auto second = run(rt, su::download_self_update(config, state));
  ASSERT_TRUE(second) << second.error().text;
  EXPECT_TRUE(second->ready);
  EXPECT_EQ(hits(feed_path), feeds + 1);
  EXPECT_EQ(hits("/dl/installer"), 1u);
  EXPECT_TRUE(taken_events().empty());

  // A feed that offers nothing empties the slot.
  answer_feed(HttpResponse::json(feed("0.6.37", {})));
  // The feed now names the running version, so the staged 0.7.0 must go and not linger as ready.
  auto none = run(rt, su::download_self_update(config, state));
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->available);
  std::lock_guard lock(state.staged_mutex);
  EXPECT_FALSE(state.staged);
}

// Covers a signature over the bytes themselves instead of their hash, a signed version with a
// leading v that the announced 0.7.0 lacks, and a body whose length is not known in advance.
TEST_F(SelfUpdate, LegacySignatureAndUnannouncedSize) {
  offer("0.7.0", script, key, /*prehashed=*/false, "timestamp:1\tversion:v0.7.0");
  {
    std::lock_guard lock(mutex);
    // The script's 25 bytes go out in three chunks of 8 and one of 1.
    installer_response.trickle_chunk = 8;  // chunked: no Content-Length
  }
  auto done = run(rt, su::download_self_update(config, state));
  ASSERT_TRUE(done) << done.error().text;
  auto events = taken_events();
  ASSERT_GE(events.size(), 2u);
  for (std::size_t i = 0; i + 1 < events.size(); ++i) {
    // Without an announced length the events say null, though the bytes downloaded are still
    // counted.
    EXPECT_TRUE(events[i].second.ends_with(",\"content_length\":null}")) << events[i].second;
  }
  EXPECT_EQ(events.back().second, "{\"kind\":\"finished\",\"downloaded\":" + std::to_string(script.size()) + "}");
}

// A server that goes silent mid-body for less than the read limit is slow,
// not gone: the download waits for it and stages the whole installer.
TEST_F(SelfUpdate, AServerPausingMidBodyIsWaitedFor) {
  // 200025 bytes, an odd number, which matters for the split below.
  const std::string installer = script + std::string(200000, '#');
  offer("0.7.0", installer, key);
  {
    std::lock_guard lock(mutex);
    // 200025 / 2 + 1 is 100013, which leaves 100012 for the second piece. Without the + 1 the
    // first piece would be 100012, and the one byte left after the second would cost another
    // pause.
    installer_response.trickle_chunk = installer.size() / 2 + 1;  // half, 8 s of silence, the rest
    installer_response.trickle_interval = std::chrono::seconds(8);
    installer_response.trickle_chunked = false;
  }
  auto done = run(rt, su::download_self_update(config, state));
  ASSERT_TRUE(done) << done.error().text;
  EXPECT_TRUE(done->ready);
  EXPECT_EQ(hits("/dl/installer"), 1u);  // one request, not a retry after a drop
  std::lock_guard lock(state.staged_mutex);
  ASSERT_TRUE(state.staged);
  EXPECT_EQ(state.staged->installer.size(), installer.size());
}

// A body is read to its announced length or the largest installer, never to
// its end: one without a length stops past the bound, one announced larger is
// refused before a byte of it. Nothing of either stays on disk.
TEST_F(SelfUpdate, BodiesStopAtTheirBound) {
  // Above the most the client hands over at once, so the stop comes after some progress.
  config.largest_installer = 2 << 20;
  // 6291456 bytes, three times the bound, so the stop must come well before the body ends.
  const std::string endless(6 << 20, '#');
  struct Case {
    std::string name;
    std::string head;  // the reply's head; the body follows until the server closes
    std::string error;
    bool progress;  // whether any of the body was reported before the stop
  };
  // The first reply gives no length, so only counting the bytes can stop it. The second announces
  // 2^32, which a 32-bit length would hold as 0 and let pass; it must be refused from the head
  // alone, hence no progress.
  const std::vector<Case> cases = {
      {"no length, delimited by close", "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n",
       "The update download was stopped: the server sent more than the 2097152 bytes a launcher installer may have",
       true},
      {"a length past the bound", "HTTP/1.1 200 OK\r\nContent-Length: 4294967296\r\n\r\n",
       "The update was not downloaded: the server announced 4294967296 bytes, more than the 2097152 bytes a launcher "
       "installer may have",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Writes the head and the body as given, so the announced length need not match what follows.
    // The handler refers to `c` and `endless`, which outlive the server.
    test_support::RawServer raw([&](std::size_t, const std::string&) { return c.head + endless; });
    // A valid signature, so the bound is the only reason left to refuse the body.
    const std::string sig = b64(key.sign(endless));
    answer_feed(HttpResponse::json(feed("0.7.0", {{"linux-x86_64-elf", raw.url("/dl/installer"), sig}})));
    auto r = run(rt, su::download_self_update(config, state));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text, c.error);
    EXPECT_EQ(r.error().kind, su::SelfUpdateFailure::download_failed);
    auto events = taken_events();
    // Tells the two stops apart: after some of the body, or before any of it.
    EXPECT_EQ(!events.empty(), c.progress);
    for (const auto& e : events) {
      EXPECT_TRUE(e.second.starts_with("{\"kind\":\"progress\"")) << e.second;  // never finished
    }
    {
      std::lock_guard lock(state.staged_mutex);
      EXPECT_FALSE(state.staged);
    }
    // Neither the partial file nor the private folder made for it may remain.
    EXPECT_TRUE(std::filesystem::is_empty(temp.path()));
  }
}

// Each case offers a body that downloads well but fails verification, and the slot must stay
// empty.
TEST_F(SelfUpdate, BadSignaturesStageNothing) {
  const SigningKey other = SigningKey::generate();
  const std::string tamper =
      "The update was signed for version 0.6.99 but the update endpoint announced version 0.7.0. The endpoint "
      "response may have been tampered with to force installing a different release.";
  struct Case {
    std::string name;
    // Called inside the loop and not while the table is built, because the cases all replace the
    // same two responses.
    std::function<void()> arrange;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"another key", [&] { offer("0.7.0", script, other); }, "Signature created with a different key"},
      {"another key under our id",
       [&] {
         // Signed by the other key but labelled with our key's id. The comparison of ids passes,
         // so the signature check itself has to refuse it.
         const std::string sig = b64(other.sign(script, true, "c", &key.key_id));
         std::lock_guard lock(mutex);
         feed_response = HttpResponse::json(feed("0.7.0", {{"linux-x86_64-elf", server.url("/dl/installer"), sig}}));
       },
       "The signature verification failed"},
      {"other signed version", [&] { offer("0.7.0", script, key, true, "timestamp:1\tversion:0.6.99"); }, tamper},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.arrange();
    auto r = run(rt, su::download_self_update(config, state));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text, c.error);
    // Taken last in each pass and released at its end, before the next download needs the slot.
    std::lock_guard lock(state.staged_mutex);
    EXPECT_FALSE(state.staged);
  }
}

// Calls verify_update on bytes in memory, without server or feed, so each step of the check can
// fail on its own.
TEST_F(SelfUpdate, SignaturePhase) {
  const SigningKey other = SigningKey::generate();
  const std::string bytes = "installer bytes";
  // A view into `bytes`, the same text the signatures below are made over.
  const std::span<const std::uint8_t> installer(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  // The announced version is set independently of the one in the trusted comment, so the two can
  // be made to differ.
  auto signed_by = [&](const SigningKey& signer, std::string trusted, std::string version) {
    su::LauncherUpdate update;
    update.version = std::move(version);
    update.signature = b64(signer.sign(bytes, true, trusted));
    return update;
  };
  struct Case {
    std::string name;
    std::string pubkey;
    su::LauncherUpdate update;
    std::optional<std::string> error;
  };
  const std::string pubkey = config.pubkey;
  // The comment "version:nightly" has no tab, so the whole of it is one field; neither side parses
  // as a version and the equal texts pass. "%%%" fails at the key, before the valid signature is
  // looked at.
  const std::vector<Case> cases = {
      {"no version field", pubkey, signed_by(key, "timestamp:1", "0.7.0"), {}},
      {"signed with a leading v", pubkey, signed_by(key, "file:x\tversion:v0.7.0", "0.7.0"), {}},
      {"texts compared when not semantic", pubkey, signed_by(key, "version:nightly", "nightly"), {}},
      {"another key", pubkey, signed_by(other, "timestamp:1", "0.7.0"), "Signature created with a different key"},
      {"another version", pubkey, signed_by(key, "version:0.6.99", "0.7.0"),
       "The update was signed for version 0.6.99 but the update endpoint announced version 0.7.0. The endpoint "
       "response may have been tampered with to force installing a different release."},
      {"key not base64", "%%%", signed_by(key, "timestamp:1", "0.7.0"), "the update public key is not valid base64"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto verified = su::verify_update(c.pubkey, c.update, installer);
    // Success becomes an empty optional, so both outcomes compare against one expected value.
    EXPECT_EQ(verified ? std::nullopt : std::optional(verified.error()), c.error);
  }
}

// Goes through the installer file's life, from creation to removal, then the checks made before it
// is run and the arguments it is given.
TEST_F(SelfUpdate, InstallerPhase) {
  // The file a download leaves: a private folder of its own, runnable by its owner alone.
  auto made = su::InstallerFile::create(temp.path(), "Orvane Launcher", "0.7.0");
  ASSERT_TRUE(made) << made.error();
  // The file object owns the folder on disk, so it is moved and the folder stays where it is.
  su::InstallerFile file = std::move(*made);
  const std::filesystem::path folder = file.path().parent_path();
  EXPECT_TRUE(folder.filename().string().starts_with("Orvane Launcher-0.7.0-updater-"));
  ASSERT_TRUE(file.append(script));
  ASSERT_TRUE(file.finish());
  EXPECT_EQ(file.size(), script.size());
  EXPECT_EQ(file.path().filename(), "Orvane Launcher-0.7.0-installer");
  std::ifstream in(file.path(), std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), script);
  struct stat st{};
  ASSERT_EQ(::stat(file.path().c_str(), &st), 0);
  // 0100 is the owner's execute bit, without which the installer could not be started.
  EXPECT_EQ(st.st_mode & 0100, 0100u);  // the owner may run it
  // 0077 masks all rights of the group and of others, none of which may be set.
  EXPECT_EQ(st.st_mode & 0077, 0u);
  ASSERT_EQ(::stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // Only the installer is left in its folder, and a dropped build leaves nothing.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 1);
  {
    // Ownership goes along with the move: when `dropped` ends at the brace, it removes the
    // installer and its folder.
    su::InstallerFile dropped = std::move(file);
  }
  EXPECT_FALSE(std::filesystem::exists(folder));
  // The version becomes part of a path, so one that would lead out of the temporary folder is
  // refused.
  EXPECT_FALSE(su::InstallerFile::create(temp.path(), "Orvane Launcher", "../0.7.0"));

  // Writes the bytes to a file, signs them with the configured key and returns the error text,
  // empty when the file is accepted.
  auto checked = [&](std::string bytes, std::string version) {
    su::LauncherUpdate update;
    update.version = std::move(version);
    update.signature = b64(key.sign(bytes));
    const auto path = temp.path() / "checked";
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    auto ok = su::check_installer(config.pubkey, update, path);
    return ok ? std::string() : ok.error();
  };
  using std::string_literals::operator""s;
  // The literal is split because E is a hex digit: "\x7fELF" in one piece would read \x7fE as a
  // single character.
  EXPECT_EQ(checked("\x7f"
                    "ELF\x02\x01"s,
                    "0.7.0"),
            "");
  // A script passes as well as an ELF file, and a version with build metadata can still name a
  // file.
  EXPECT_EQ(checked(script, "0.7.0+b.1"), "");
  // The s suffix keeps the closing zero byte, at which a plain C string would end.
  EXPECT_EQ(checked("MZ\x90\x00"s, "0.7.0"), su::invalid_binary_text);
  // The bytes are a good script with a good signature, so only the version can be what is refused.
  EXPECT_EQ(checked(script, "../0.7.0"), "the update's version `../0.7.0` cannot name a file");

  // The launcher's own arguments follow /ARGS unchanged, and "two words" stays one argument.
  EXPECT_EQ(su::installer_args({"--minimized", "two words"}),
            (std::vector<std::string>{"/P", "/UPDATE", "/R", "/ARGS", "--minimized", "two words"}));
}

// Takes from the empty slot first, then puts a build in and takes it out again.
TEST_F(SelfUpdate, StagedSlotPhase) {
  auto empty = su::take_staged_update(state);
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error(),
            (su::SelfUpdateError{su::SelfUpdateFailure::staged_gone, "The downloaded update is no longer available."}));
  EXPECT_EQ(su::staged_version(state), "");
  su::LauncherUpdate update;
  update.version = "0.7.0";
  auto file = su::InstallerFile::create(temp.path(), "Orvane Launcher", "0.7.0");
  ASSERT_TRUE(file);
  // Not finished on purpose of the slot: it only moves the file object, whose size counts the
  // bytes appended so far.
  ASSERT_TRUE(file->append("abc"));
  su::put_staged(state, su::StagedUpdate{update, std::move(*file)});
  EXPECT_TRUE(su::has_staged(state));
  EXPECT_EQ(su::staged_version(state), "0.7.0");
  auto taken = su::take_staged_update(state);
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->installer.size(), 3u);
  EXPECT_FALSE(su::has_staged(state));
}

TEST_F(SelfUpdate, ApplyRefusedWhileGameHoldsSession) {
  offer("0.7.0", script, key);
  auto r = run(rt, su::apply_self_update(config, state, [] { return true; }));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(),
            (su::SelfUpdateError{su::SelfUpdateFailure::game_running, "Close any active games, then update."}));
  // The refusal comes before any request, so not even the feed is asked.
  EXPECT_EQ(server.request_count(), 0u);

  // A game that starts during the download keeps the build staged.
  std::atomic<int> asked{0};
  // The first question is answered 0 > 0, no game, and the second 1 > 0, a game running. The
  // download between them goes through and the install does not.
  auto late = run(rt, su::apply_self_update(config, state, [&] { return asked++ > 0; }));
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error().kind, su::SelfUpdateFailure::game_running);
  // Ready means that the build is still in the slot, so a later try need not download it again.
  EXPECT_TRUE(run(rt, su::check_self_update(config, state)).ready);
  EXPECT_EQ(exits, 0);
}

// A build without a key asks no feed; the page tells this failure from the
// others by its text, the back end by its kind.
TEST_F(SelfUpdate, ABuildWithoutAKeyTakesNoSelfUpdates) {
  config.pubkey.clear();
  // A complete, correctly signed offer, so the missing key alone explains the failures.
  offer("0.7.0", script, key);
  auto down = run(rt, su::download_self_update(config, state));
  auto apply = run(rt, su::apply_self_update(config, state, [] { return false; }));
  ASSERT_FALSE(down);
  ASSERT_FALSE(apply);
  for (const auto* r : {&down.error(), &apply.error()}) {
    EXPECT_EQ(r->kind, su::SelfUpdateFailure::no_update_key);
    EXPECT_EQ(r->text, su::no_update_key_text);
  }
  // The check has no failure result of its own; it carries the text in the status.
  EXPECT_EQ(*run(rt, su::check_self_update(config, state)).error, su::no_update_key_text);
  EXPECT_EQ(server.request_count(), 0u);
  EXPECT_EQ(exits, 0);
}

TEST_F(SelfUpdate, ApplyStartsTheVerifiedInstaller) {
  const auto out = temp.path() / "ran.txt";
  // The installer is a script that writes each of its arguments followed by a bar. It writes to a
  // .tmp file and renames it, so once ran.txt exists it is complete.
  const std::string installer = "#!/bin/sh\nprintf '%s|' \"$@\" > '" + out.string() + ".tmp'\nmv '" + out.string() +
                                ".tmp' '" + out.string() + "'\n";
  offer("0.7.0", installer, key);
  ASSERT_TRUE(run(rt, su::download_self_update(config, state)));
  // Drops the download's events, so that any found later must come from the install.
  taken_events();
  // The staged build is installed without a second download.
  auto r = run(rt, su::apply_self_update(config, state, [] { return false; }));
  ASSERT_TRUE(r) << r.error().text;
  EXPECT_EQ(*r, su::ApplyOutcome::installer_started);
  EXPECT_EQ(before_exit_calls, 1);
  EXPECT_EQ(exits, 1);
  EXPECT_EQ(hits("/dl/installer"), 1u);
  EXPECT_TRUE(taken_events().empty());
  {
    // Taking the build for the install must have emptied the slot.
    std::lock_guard lock(state.staged_mutex);
    EXPECT_FALSE(state.staged);
  }
  // The child is detached; wait for what it wrote.
  for (int i = 0; i < 1000 && !std::filesystem::exists(out); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // The wait above gives up after 1000 rounds of 10 ms, about 10 s. If the file is still missing
  // the stream reads as empty and the comparison below fails.
  std::ifstream in(out);
  std::stringstream got;
  got << in.rdbuf();
  // The bars show where each argument ends, so "two words" arrived as one and not split at the
  // space.
  EXPECT_EQ(got.str(), "/P|/UPDATE|/R|/ARGS|--minimized|two words|");
  // Written into a private folder of its own.
  bool found = false;
  for (const auto& entry : std::filesystem::directory_iterator(temp.path())) {
    // The script's output lies in the same temporary folder and is passed over here.
    if (!entry.is_directory()) continue;
    EXPECT_TRUE(entry.path().filename().string().starts_with("Orvane Launcher-0.7.0-updater-"));
    struct stat st{};
    ASSERT_EQ(::stat(entry.path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // The installer must outlast the staged build's object, since the detached child runs from
    // this file.
    EXPECT_TRUE(std::filesystem::exists(entry.path() / "Orvane Launcher-0.7.0-installer"));
    found = true;
  }
  // Without this a folder that was never made would pass, as the loop would have nothing to check.
  EXPECT_TRUE(found);
}

TEST_F(SelfUpdate, ApplyEdgeCases) {
  // Neither ELF nor a script: refused, and the build is not kept.
  using std::string_literals::operator""s;
  // Nothing is staged yet, so apply downloads the build itself. The signature is good; the refusal
  // is for the format alone.
  offer("0.7.0", "MZ\x90\x00windows"s, key);
  auto bad = run(rt, su::apply_self_update(config, state, [] { return false; }));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), (su::SelfUpdateError{su::SelfUpdateFailure::install_failed, "invalid updater binary format"}));
  EXPECT_EQ(exits, 0);
  {
    std::lock_guard lock(state.staged_mutex);
    EXPECT_FALSE(state.staged);
  }
  // Nothing offered: null, and a staged build is dropped.
  offer("0.7.0", "MZ", key);
  // Staging succeeds even for "MZ", as the binary format is looked at only when the build is about
  // to be installed.
  ASSERT_TRUE(run(rt, su::download_self_update(config, state)));
  answer_feed(HttpResponse::json(feed("0.6.37", {})));
  auto none = run(rt, su::apply_self_update(config, state, [] { return false; }));
  ASSERT_TRUE(none);
  EXPECT_EQ(*none, su::ApplyOutcome::up_to_date);
  {
    std::lock_guard lock(state.staged_mutex);
    EXPECT_FALSE(state.staged);
  }
  // Feed down and nothing staged: the feed's error.
  answer_feed(HttpResponse::json("{}", 503));
  auto down = run(rt, su::apply_self_update(config, state, [] { return false; }));
  ASSERT_FALSE(down);
  EXPECT_EQ(down.error().text, su::no_valid_release_text);
  EXPECT_EQ(down.error().kind, su::SelfUpdateFailure::feed_unreachable);
  // Neither the refused build, the empty offer nor the failed feed may have ended the launcher.
  EXPECT_EQ(exits, 0);
  // Feed down with a build staged: that build is installed.
  offer("0.7.0", script, key);
  ASSERT_TRUE(run(rt, su::download_self_update(config, state)));
  // The feed goes down only after the build is staged, so apply has a verified build to fall back
  // on.
  answer_feed(HttpResponse::json("{}", 503));
  auto staged = run(rt, su::apply_self_update(config, state, [] { return false; }));
  ASSERT_TRUE(staged) << staged.error().text;
  EXPECT_EQ(*staged, su::ApplyOutcome::installer_started);
  // The one exit of the whole test, from this last install.
  EXPECT_EQ(exits, 1);
}

}  // namespace
