#include "kpm-core/archive_download.hpp"

#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kpm-core/download.hpp"
#include "runtime/runtime.hpp"
#include "test-support/http_server.hpp"
#include "test-support/listing_builder.hpp"
#include "test-support/temp_env.hpp"

namespace {

namespace download = kpm_core::download;
using kpm_core::errors::Error;
using test_support::HttpRequest;
using test_support::HttpResponse;

std::string pattern(std::size_t size) {
  std::string s(size, '\0');
  for (std::size_t i = 0; i < size; ++i) s[i] = static_cast<char>((i * 7 + i / 251) % 256);
  return s;
}

HttpResponse bytes(int status, std::string body) {
  HttpResponse r;
  r.status = status;
  r.body = std::move(body);
  return r;
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class ArchiveDownload : public ::testing::Test {
 protected:
  ArchiveDownload() {
    // Answers "Range: bytes=N-" with 206 and the rest, or 416 past the end,
    // like a CDN. The loopback server cuts the range out of the whole body
    // itself, so the handler only picks the status.
    server.route("GET", "/a.zip", [this](const HttpRequest& req) {
      const auto range = req.header("Range");
      if (!range) return bytes(200, archive);
      if (std::stoull(range->substr(6)) >= archive.size()) return bytes(416, "");
      return bytes(206, archive);
    });
    request.url = server.url("/a.zip?sig=secret");
    request.expected_sha256 = test_support::ListingBuilder::sha256_hex(archive);
    request.expected_size = archive.size();
    request.destination = dir.path() / "deep" / "folder" / ".kpm-com.x_1.0.0.zip.part";
    request.progress = [this](std::uint64_t done, std::optional<std::uint64_t> total) {
      std::lock_guard lock(m);
      calls.emplace_back(done, total);
    };
  }

  std::expected<std::filesystem::path, Error> run() {
    return rt.block_on(download::download_archive(client, rt, request));
  }
  void partial(const std::string& bytes) {
    std::filesystem::create_directories(request.destination.parent_path());
    std::ofstream(request.destination, std::ios::binary) << bytes;
  }

  const std::string archive = pattern(300uz * 1024);
  test_support::TempDir dir;
  test_support::HttpServer server;
  runtime::Runtime rt{2};
  net::http::Client client = *download::http_client(rt.executor());
  download::ArchiveDownload request;
  std::mutex m;
  std::vector<std::pair<std::uint64_t, std::optional<std::uint64_t>>> calls;
};

TEST_F(ArchiveDownload, WholeFileIntoANewFolder) {
  auto got = run();
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_EQ(*got, request.destination);
  EXPECT_EQ(read_file(*got), archive);
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.back(), std::pair(std::uint64_t{archive.size()}, request.expected_size));
  EXPECT_FALSE(server.requests().at(0).header("Range"));

  // A complete file with the right digest: no request, no progress call.
  server.clear_requests();
  calls.clear();
  ASSERT_TRUE(run());
  EXPECT_EQ(server.request_count(), 0u);
  EXPECT_TRUE(calls.empty());
  request.expected_size.reset();  // without a size, any matching non-empty file counts too
  ASSERT_TRUE(run());
  EXPECT_EQ(server.request_count(), 0u);
}

TEST_F(ArchiveDownload, ResumesAPartialFile) {
  const std::size_t have = 100uz * 1024;
  partial(archive.substr(0, have));
  auto got = run();
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_EQ(server.requests().at(0).header("Range"), "bytes=" + std::to_string(have) + "-");
  EXPECT_EQ(read_file(*got), archive);  // the digest covered the old and the new bytes
  ASSERT_FALSE(calls.empty());
  EXPECT_GT(calls.front().first, have);  // done counts what was on disk

  // A file as long as the archive but wrong is fetched whole.
  server.clear_requests();
  partial(std::string(archive.size(), 'x'));
  ASSERT_TRUE(run());
  EXPECT_FALSE(server.requests().at(0).header("Range"));
  EXPECT_EQ(read_file(request.destination), archive);
}

TEST_F(ArchiveDownload, RangeRefusedRestartsOnce) {
  request.expected_size.reset();
  partial(archive + "tail");  // longer than the server's copy: 416
  auto got = run();
  ASSERT_TRUE(got) << got.error().message();
  ASSERT_EQ(server.request_count(), 2u);
  EXPECT_TRUE(server.requests()[0].header("Range"));
  EXPECT_FALSE(server.requests()[1].header("Range"));
  EXPECT_EQ(read_file(*got), archive);
}

TEST_F(ArchiveDownload, Failures) {
  request.expected_sha256 = std::string(64, '0');
  auto mismatch = run();
  ASSERT_FALSE(mismatch);
  EXPECT_EQ(mismatch.error().message(), "SHA-256 mismatch for " + server.url("/a.zip") + ": expected " +
                                            std::string(64, '0') + ", got " +
                                            test_support::ListingBuilder::sha256_hex(archive));
  EXPECT_FALSE(std::filesystem::exists(request.destination));

  server.route("GET", "/gone.zip",
               [](const HttpRequest&) { return HttpResponse::text("  " + std::string(301, 'e') + "\n", 404); });
  request.url = server.url("/gone.zip?token=abc");
  auto gone = run();
  ASSERT_FALSE(gone);
  // The status and its reason, not the server's page.
  EXPECT_EQ(gone.error().message(), server.url("/gone.zip") + ": HTTP 404: Not Found");

  // A 206 to a request without a range is no answer to trust.
  server.route("GET", "/odd.zip", [](const HttpRequest&) { return HttpResponse::text("", 206); });
  request.url = server.url("/odd.zip");
  EXPECT_EQ(run().error().message(), server.url("/odd.zip") + ": HTTP 206: Partial Content");
}

}  // namespace
