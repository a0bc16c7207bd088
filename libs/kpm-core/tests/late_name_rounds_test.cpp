// A repository or archive host whose name resolves only after the retries of
// one request are used up: waited for, in words, for six rounds of the
// retries (at least 45 s), then given up on in the same words. The waits run
// on a manual clock.
#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "kpm-core/archive_download.hpp"
#include "kpm-core/download.hpp"
#include "kpm-core/repo_client.hpp"
#include "logging/capture.hpp"
#include "net/name_lookup.hpp"
#include "runtime/clock.hpp"
#include "runtime/runtime.hpp"
#include "test-support/http_server.hpp"
#include "test-support/listing_builder.hpp"
#include "test-support/temp_env.hpp"

namespace {

namespace download = kpm_core::download;
namespace repo = kpm_core::repo;
using namespace std::chrono_literals;
using test_support::HttpRequest;
using test_support::HttpResponse;

constexpr std::string_view slow_host = "slow-name.localhost";

// Each lookup of the host fails while `failing` lookups are left (negative:
// for ever).
struct SlowName {
  std::atomic<int> lookups{0};
  std::atomic<int> failing;
  explicit SlowName(int fails) : failing(fails) {
    net::fail_name_lookups([this](std::string_view host) {
      if (host != slow_host) return false;
      ++lookups;
      if (failing < 0) return true;
      return failing-- > 0;
    });
  }
  ~SlowName() { net::fail_name_lookups({}); }
  SlowName(const SlowName&) = delete;
  SlowName& operator=(const SlowName&) = delete;
};

// Ends every wait on the clock until the work is done.
template <class T>
T drive(runtime::ManualClock& clock, std::future<T> work) {
  while (work.wait_for(0s) != std::future_status::ready) {
    if (clock.sleepers() > 0)
      clock.advance(1min);
    else
      std::this_thread::sleep_for(1ms);
  }
  return work.get();
}

constexpr std::string_view unresolved_words =
    "Can't reach the repository: its name could not be looked up. Check your connection";

struct LateNameRounds : ::testing::Test {
  test_support::TempDir dir;
  runtime::Runtime rt{2};
  runtime::ManualClock clock;
  net::http::Client client = *download::http_client(rt.executor());
  test_support::HttpServer server{{.compress = false}};
  std::string url(const std::string& path) const {
    return fmt::format("http://{}:{}{}", slow_host, server.port(), path);
  }
};

// Twelve failed lookups: past the four retries of one request, within the rounds.
TEST_F(LateNameRounds, AListingIsWaitedForThroughALateName) {
  test_support::ListingBuilder listing;
  listing.version("com.example.tool", "1.0.0", "https://cdn.example/tool.zip",
                  test_support::ListingBuilder::package_zip("com.example.tool", "1.0.0"));
  server.route("GET", "/kpm.json", [&](const HttpRequest&) { return HttpResponse::json(listing.json()); });
  repo::RepoEntry entry{url("/kpm.json"), {}, {}, false};
  repo::RepoClient repos{dir.path() / "cache", client, nullptr, false, &clock};
  logging::LogCapture log;
  auto fetch = [&] {
    return std::async(std::launch::async, [&] { return rt.block_on(repo::fetch_listing(repos, entry)); });
  };
  {
    SlowName late(12);
    auto fetched = drive(clock, fetch());
    ASSERT_TRUE(fetched) << fetched.error().message();
    EXPECT_FALSE(fetched->first.from_cache);
    EXPECT_EQ(late.lookups, 13);
    const auto waits = log.find("listing not fetched; trying again");
    ASSERT_EQ(waits.size(), 12u);
    for (const auto& w : waits) EXPECT_TRUE(w.field("notice").value_or("").starts_with(unresolved_words)) << w.message;
  }
  // A name that never resolves is given up on after those rounds (a
  // listing not cached yet: a cached one would stand in).
  SlowName never(-1);
  entry = repo::RepoEntry{url("/other.json"), {}, {}, false};
  auto failed = drive(clock, fetch());
  ASSERT_FALSE(failed);
  EXPECT_EQ(never.lookups, 25);
  EXPECT_NE(failed.error().message().find(unresolved_words), std::string::npos) << failed.error().message();
}

TEST_F(LateNameRounds, AnArchiveIsWaitedForThroughALateName) {
  const std::string archive(16uz * 1024, 'a');
  server.route("GET", "/a.zip", [&](const HttpRequest&) {
    HttpResponse r;
    r.body = archive;
    return r;
  });
  download::ArchiveDownload d;
  d.url = url("/a.zip");
  d.expected_sha256 = test_support::ListingBuilder::sha256_hex(archive);
  d.expected_size = archive.size();
  d.destination = dir.path() / "a.zip.part";
  d.clock = &clock;
  std::atomic<int> notices{0};
  // The waits for the name; the quiet watch's words are not counted.
  d.notice = [&](std::string_view notice) {
    if (notice.starts_with(unresolved_words)) ++notices;
  };
  auto fetch = [&] {
    return std::async(std::launch::async, [&] { return rt.block_on(download::download_archive(client, rt, d)); });
  };
  {
    SlowName late(12);
    auto got = drive(clock, fetch());
    ASSERT_TRUE(got) << got.error().message();
    EXPECT_EQ(late.lookups, 13);
    EXPECT_EQ(notices, 12);
    EXPECT_EQ(server.request_count(), 1u);
  }
  SlowName never(-1);
  notices = 0;
  d.destination = dir.path() / "b.zip.part";
  auto failed = drive(clock, fetch());
  ASSERT_FALSE(failed);
  EXPECT_EQ(never.lookups, 25);
  EXPECT_EQ(notices, 24);
}

}  // namespace
