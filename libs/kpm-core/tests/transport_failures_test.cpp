// Listings and archives against servers that fail the way real ones do: a
// connection closed without a reply is tried again, as the CDN's chunks are;
// an archive that streams past its listing's size is stopped and removed.
#include <atomic>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "kpm-core/archive_download.hpp"
#include "kpm-core/download.hpp"
#include "kpm-core/repo_client.hpp"
#include "logging/capture.hpp"
#include "net/name_lookup.hpp"
#include "runtime/runtime.hpp"
#include "test-support/http_server.hpp"
#include "test-support/listing_builder.hpp"
#include "test-support/raw_server.hpp"
#include "test-support/temp_env.hpp"

namespace {

namespace download = kpm_core::download;
namespace repo = kpm_core::repo;
using test_support::HttpRequest;
using test_support::HttpResponse;

// Content-Length is the body's byte count, so a 64 KiB archive is announced as 65536 bytes. The
// JSON content type goes out with an archive body too.
std::string ok_reply(const std::string& body) {
  return fmt::format("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: {}\r\n\r\n{}", body.size(),
                     body);
}

// The first connection is closed without a word; the next ones are answered.
test_support::RawServer closing_once(std::string body) {
  // The lambda takes the body over by move, because the server returned here outlives the
  // parameter. Connections count from 0, and the empty string stands for closing without a reply.
  return test_support::RawServer([body = std::move(body)](std::size_t connection, const std::string&) -> std::string {
    return connection == 0 ? std::string() : ok_reply(body);
  });
}

// Members are built from top to bottom and destroyed in reverse, so rt must stay above client: the
// client is made from its executor and has to go first.
struct TransportFailures : ::testing::Test {
  test_support::TempDir dir;
  runtime::Runtime rt{2};
  net::http::Client client = *download::http_client(rt.executor());
};

TEST_F(TransportFailures, AListingAfterAClosedConnectionIsAskedAgain) {
  const std::string zip = test_support::ListingBuilder::package_zip("com.example.tool", "1.0.0");
  test_support::ListingBuilder listing;
  listing.version("com.example.tool", "1.0.0", "https://cdn.example/tool.zip", zip);
  auto server = closing_once(listing.json());

  // The capture must exist before the fetch, or the retry's log record is missed.
  logging::LogCapture log;
  repo::RepoClient repos{dir.path() / "cache", client, nullptr, false, nullptr};
  const repo::RepoEntry entry{server.url("/kpm.json"), {}, {}, false};
  auto fetched = rt.block_on(repo::fetch_listing(repos, entry));
  ASSERT_TRUE(fetched) << fetched.error().message();
  EXPECT_FALSE(fetched->first.from_cache);
  // The connection that was closed counts as well: one request dropped, one answered.
  EXPECT_EQ(server.requests().size(), 2u);
  const auto answered = log.find("answered after a retry");
  ASSERT_EQ(answered.size(), 1u);
  EXPECT_EQ(answered[0].target, "kpm_core::repo");
  EXPECT_EQ(answered[0].field("url"), entry.url);
  // tries counts the attempt that failed too, and last_error keeps the reason for that failure
  // although the fetch succeeded.
  EXPECT_EQ(answered[0].field("tries"), "2");
  EXPECT_NE(answered[0].field("last_error")->find("Empty reply from server"), std::string::npos);
}

TEST_F(TransportFailures, AnArchiveAfterAClosedConnectionIsAskedAgain) {
  const std::string archive(64uz * 1024, 'a');
  auto server = closing_once(archive);
  logging::LogCapture log;
  download::ArchiveDownload d;
  d.url = server.url("/a.zip?sig=secret");
  d.expected_sha256 = test_support::ListingBuilder::sha256_hex(archive);
  d.expected_size = archive.size();
  d.destination = dir.path() / "a.zip.part";
  auto got = rt.block_on(download::download_archive(client, rt, d));
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_EQ(server.requests().size(), 2u);
  const auto answered = log.find("answered after a retry");
  ASSERT_EQ(answered.size(), 1u);
  // The request was made with "?sig=secret", but the logged url must end at "/a.zip": a query can
  // carry credentials.
  EXPECT_EQ(answered[0].field("url"), server.url("/a.zip"));
}

// "late.localhost" is the loopback once its name resolves: the first two
// lookups fail, as during a resolver outage.
struct LateName {
  std::atomic<int> lookups{0};
  LateName() {
    // The host is compared first, so lookups of other names are neither failed nor counted. The
    // counter gives 0 and 1 to the two failing lookups; the third sees 2 and passes, leaving the
    // count at 3. The hook holds this object's address, which is why copying is ruled out.
    net::fail_name_lookups([this](std::string_view host) { return host == "late.localhost" && lookups++ < 2; });
  }
  // Removes the hook before the counter it refers to is gone.
  ~LateName() { net::fail_name_lookups({}); }
  LateName(const LateName&) = delete;
  LateName& operator=(const LateName&) = delete;
  static std::string url(const test_support::HttpServer& server, const std::string& path) {
    return fmt::format("http://late.localhost:{}{}", server.port(), path);
  }
};

// What the progress reports said, in order.
struct Reports {
  // Guards names while reports are added. The tests read names without it, once block_on has
  // returned.
  std::mutex m;
  std::vector<std::string> names;
  void operator()(std::string_view name) {
    std::lock_guard lock(m);
    names.emplace_back(name);
  }
};

// Expects one notice for each of LateName's two failed lookups. The number of seconds is left
// open: only the text before and after it is compared.
void expect_waits_in_words(const std::vector<std::string>& names, const std::string& prefix) {
  ASSERT_EQ(names.size(), 2u);
  for (const auto& name : names) {
    EXPECT_TRUE(name.starts_with(prefix + ": Can't reach the repository: its name could not be looked up. Check your "
                                          "connection; retrying in "))
        << name;
    EXPECT_TRUE(name.ends_with(" s.")) << name;
  }
}

TEST_F(TransportFailures, ARepositoryWhoseNameResolvesLateIsWaitedForInWords) {
  test_support::ListingBuilder listing;
  listing.version("com.example.tool", "1.0.0", "https://cdn.example/tool.zip",
                  test_support::ListingBuilder::package_zip("com.example.tool", "1.0.0"));
  test_support::HttpServer server({.compress = false});
  server.route("GET", "/kpm.json", [&](const HttpRequest&) { return HttpResponse::json(listing.json()); });
  LateName late;
  // Shared rather than captured by value: the lambda's call operator is const, yet through the
  // pointer it can still append to the reports.
  auto reports = std::make_shared<Reports>();
  auto progress = std::make_shared<const kpm_core::ProgressFn>(
      [reports](std::string_view name, std::uint64_t, std::optional<std::uint64_t>) { (*reports)(name); });
  repo::RepoClient repos{dir.path() / "cache", client, nullptr, false, nullptr, progress};
  const repo::RepoEntry entry{LateName::url(server, "/kpm.json"), {}, {}, false};
  auto fetched = rt.block_on(repo::fetch_listing(repos, entry));
  ASSERT_TRUE(fetched) << fetched.error().message();
  EXPECT_FALSE(fetched->first.from_cache);
  // Two lookups that failed and the one that resolved.
  EXPECT_EQ(late.lookups, 3);
  // A listing's notices are headed by the repository's URL, an archive's by whatever its notice
  // callback puts in front.
  expect_waits_in_words(reports->names, entry.url);
}

TEST_F(TransportFailures, AnArchiveWhoseHostResolvesLateIsWaitedForInWords) {
  const std::string archive(64uz * 1024, 'a');
  test_support::HttpServer server({.compress = false});
  server.route("GET", "/a.zip", [&](const HttpRequest&) {
    HttpResponse r;
    r.body = archive;
    return r;
  });
  LateName late;
  Reports reports;
  download::ArchiveDownload d;
  d.url = LateName::url(server, "/a.zip");
  d.expected_sha256 = test_support::ListingBuilder::sha256_hex(archive);
  d.expected_size = archive.size();
  d.destination = dir.path() / "a.zip.part";
  // The notice comes without a package name. The prefix added here gives it the form that
  // expect_waits_in_words checks.
  d.notice = [&](std::string_view notice) { reports("pkg: " + std::string(notice)); };
  auto got = rt.block_on(download::download_archive(client, rt, d));
  ASSERT_TRUE(got) << got.error().message();
  // A failed lookup never gets as far as the server, so only the last attempt is counted.
  EXPECT_EQ(server.request_count(), 1u);
  expect_waits_in_words(reports.names, "pkg");
}

// More than the listing gives, announced or streamed without a length: the
// transfer stops, nothing of it stays on disk, and no second request is made.
TEST_F(TransportFailures, AnArchiveLargerThanItsListingSaysStopsAndLeavesNothing) {
  test_support::HttpServer server({.compress = false});
  // 4194304 bytes against the 1000 the download is told to expect.
  const std::string body(4uz << 20, 'z');
  server.route("GET", "/announced.zip", [&](const HttpRequest&) {
    HttpResponse r;
    r.body = body;
    return r;
  });
  server.route("GET", "/streamed.zip", [&](const HttpRequest&) {
    HttpResponse r;
    r.body = body;
    // Sends the body in pieces of 65536 bytes, so the first piece alone is already past the limit
    // of 1000.
    r.trickle_chunk = 64uz * 1024;
    return r;
  });
  for (const char* path : {"/announced.zip", "/streamed.zip"}) {
    SCOPED_TRACE(path);
    // Both paths share one server, so the count is reset for the check of a single request to hold
    // in each round.
    server.clear_requests();
    download::ArchiveDownload d;
    d.url = server.url(path) + "?sig=secret";
    d.expected_sha256 = std::string(64, '0');
    d.expected_size = 1000;
    d.destination = dir.path() / "big.zip.part";
    // The highest byte count reported. It may reach 1000 but not pass it, so progress never shows
    // more than the listing's size.
    std::uint64_t most = 0;
    d.progress = [&](std::uint64_t done, std::optional<std::uint64_t>) { most = std::max(most, done); };
    auto got = rt.block_on(download::download_archive(client, rt, d));
    ASSERT_FALSE(got);
    // The message names the URL without its query, as the log does.
    EXPECT_EQ(got.error().message(),
              server.url(path) + ": the archive is larger than the 1000 bytes its listing gives");
    EXPECT_FALSE(std::filesystem::exists(d.destination));
    EXPECT_LE(most, 1000u);
    EXPECT_EQ(server.request_count(), 1u);
  }
}

}  // namespace
