// Listings and archives against servers that fail the way real ones do: a
// connection closed without a reply is tried again, as the CDN's chunks are;
// an archive that streams past its listing's size is stopped and removed.
#include <filesystem>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "kpm-core/archive_download.hpp"
#include "kpm-core/download.hpp"
#include "kpm-core/repo_client.hpp"
#include "logging/capture.hpp"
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

std::string ok_reply(const std::string& body) {
  return fmt::format("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: {}\r\n\r\n{}", body.size(),
                     body);
}

// The first connection is closed without a word; the next ones are answered.
test_support::RawServer closing_once(std::string body) {
  return test_support::RawServer([body = std::move(body)](std::size_t connection, const std::string&) -> std::string {
    return connection == 0 ? std::string() : ok_reply(body);
  });
}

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

  logging::LogCapture log;
  repo::RepoClient repos{dir.path() / "cache", client, nullptr, false, nullptr};
  const repo::RepoEntry entry{server.url("/kpm.json"), {}, {}, false};
  auto fetched = rt.block_on(repo::fetch_listing(repos, entry));
  ASSERT_TRUE(fetched) << fetched.error().message();
  EXPECT_FALSE(fetched->first.from_cache);
  EXPECT_EQ(server.requests().size(), 2u);
  const auto answered = log.find("answered after a retry");
  ASSERT_EQ(answered.size(), 1u);
  EXPECT_EQ(answered[0].target, "kpm_core::repo");
  EXPECT_EQ(answered[0].field("url"), entry.url);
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
  EXPECT_EQ(answered[0].field("url"), server.url("/a.zip"));
}

// More than the listing gives, announced or streamed without a length: the
// transfer stops, nothing of it stays on disk, and no second request is made.
TEST_F(TransportFailures, AnArchiveLargerThanItsListingSaysStopsAndLeavesNothing) {
  test_support::HttpServer server({.compress = false});
  const std::string body(4uz << 20, 'z');
  server.route("GET", "/announced.zip", [&](const HttpRequest&) {
    HttpResponse r;
    r.body = body;
    return r;
  });
  server.route("GET", "/streamed.zip", [&](const HttpRequest&) {
    HttpResponse r;
    r.body = body;
    r.trickle_chunk = 64uz * 1024;
    return r;
  });
  for (const char* path : {"/announced.zip", "/streamed.zip"}) {
    SCOPED_TRACE(path);
    server.clear_requests();
    download::ArchiveDownload d;
    d.url = server.url(path) + "?sig=secret";
    d.expected_sha256 = std::string(64, '0');
    d.expected_size = 1000;
    d.destination = dir.path() / "big.zip.part";
    std::uint64_t most = 0;
    d.progress = [&](std::uint64_t done, std::optional<std::uint64_t>) { most = std::max(most, done); };
    auto got = rt.block_on(download::download_archive(client, rt, d));
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().message(),
              server.url(path) + ": the archive is larger than the 1000 bytes its listing gives");
    EXPECT_FALSE(std::filesystem::exists(d.destination));
    EXPECT_LE(most, 1000u);
    EXPECT_EQ(server.request_count(), 1u);
  }
}

}  // namespace
