// Archives of the official registry carry the session's token. A 401 renews
// it once and asks again; whatever the second answer, there is no third
// token, also when the transfer is cut and tried again.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

#include "kpm-core/archive_download.hpp"
#include "kpm-core/download.hpp"
#include "runtime/clock.hpp"
#include "runtime/runtime.hpp"
#include "test-support/fake_registry.hpp"
#include "test-support/files.hpp"
#include "test-support/listing_builder.hpp"
#include "test-support/temp_env.hpp"

namespace {

namespace download = kpm_core::download;
namespace registry = kpm_core::registry;
using kpm_core::errors::Error;
using test_support::HttpRequest;
using test_support::HttpResponse;
using namespace std::chrono_literals;

// The signed-in session as the registry sees it: a renewal replaces the
// token that later requests carry, as the launcher's session would.
class RenewingSession final : public registry::AuthSource {
 public:
  // Without a value the session has nothing to renew to, and `renew` yields nothing.
  explicit RenewingSession(std::optional<std::string> renewed) : renewed_(std::move(renewed)) {}
  // The lock is held until the coroutine returns. That is fine as long as nothing is awaited under
  // it; an await here could resume on another thread, which must not unlock the mutex.
  boost::asio::awaitable<registry::BearerResult> bearer() override {
    const std::lock_guard lock(m_);
    co_return current_;
  }
  // Attempts are counted even when there is no new token, so a test can tell a renewal without
  // result from none at all. In that case the old token stays current.
  boost::asio::awaitable<registry::BearerResult> renew() override {
    ++renewals;
    const std::lock_guard lock(m_);
    if (renewed_) current_ = renewed_;
    co_return renewed_;
  }
  // Atomic because the download runs on the runtime's executor while the test body reads the count
  // from its own thread.
  std::atomic<int> renewals{0};

 private:
  std::mutex m_;
  std::optional<std::string> current_ = "Bearer old";
  std::optional<std::string> renewed_;
};

// How the registry answers the renewed token.
enum class Renewed { archive, refused, cut };

// One row of the test: what the session can offer, and what the registry does once it sees the new
// token. Without a renewal the new token is not sent, so `answer` has no effect there.
struct RenewalCase {
  const char* name;
  std::optional<std::string> renewal;  // what the session's renewal yields
  Renewed answer;
};

// Members are initialised in the order declared, and some need earlier ones: `url` needs the
// running registry and `client` the runtime's executor. The constructor body then fills in
// `request` from them.
class RegistryArchive : public ::testing::TestWithParam<RenewalCase> {
 protected:
  RegistryArchive() {
    reg.service().on_rest("GET", "/archives/com.x-1.0.0.zip", [this](const HttpRequest& req) { return answer(req); });
    // The query is part of the request but not of the messages the tests expect, which begin with
    // `url` alone.
    request.url = url + "?sig=secret";
    // Digest and size are taken from the very bytes the registry serves, so a complete transfer
    // passes the check and a shortened one cannot.
    request.expected_sha256 = test_support::ListingBuilder::sha256_hex(archive);
    request.expected_size = archive.size();
    request.auth = session;
    request.destination = dir.path() / ".kpm-com.x_1.0.0.zip.part";
    // With a manual clock, back-off waits end only when `run` moves the time forward.
    request.clock = &clock;
  }

  // The registry refuses every token but the renewed one.
  HttpResponse answer(const HttpRequest& req) const {
    // A request without the header is refused as well, since an empty optional does not equal the
    // string.
    if (req.header("Authorization") != "Bearer new") return HttpResponse::text("token expired", 401);
    HttpResponse r;
    switch (renewed) {
      case Renewed::archive: r.body = archive; break;
      case Renewed::refused: return HttpResponse::text("still not you", 401);
      case Renewed::cut:
        // The head, then the connection closes.
        r.body = archive;
        r.drop_after = 0;
        break;
    }
    return r;
  }

  // The download, with every back-off wait it takes passed at once.
  std::expected<std::filesystem::path, Error> run() {
    // The future lets this thread keep going while the download runs. Waiting on it directly would
    // hang at the first back-off, because the clock is advanced from here.
    auto done =
        boost::asio::co_spawn(rt.executor(), download::download_archive(client, rt, request), boost::asio::use_future);
    while (done.wait_for(1ms) != std::future_status::ready) {
      // Time moves only while something sleeps on the clock. A wait longer than two minutes would
      // simply take more rounds of the loop.
      if (clock.sleepers() > 0) clock.advance(2min);
    }
    return done.get();
  }

  // One entry for each request for the archive, so the size is also the number of attempts. Other
  // paths are left out, and a request without the header shows as an empty optional.
  std::vector<std::optional<std::string>> tokens_sent() {
    std::vector<std::optional<std::string>> out;
    for (const auto& r : reg.service().requests())
      if (r.path == "/archives/com.x-1.0.0.zip") out.push_back(r.header("Authorization"));
    return out;
  }

  const Renewed renewed = GetParam().answer;
  // The padding follows the zip data and makes the body larger than 200,000 bytes. The file is
  // compared byte for byte and not unpacked, so the tail does no harm.
  const std::string archive = test_support::ListingBuilder::package_zip("com.x", "1.0.0") + std::string(200'000, 'p');
  test_support::TempDir dir;
  test_support::FakeRegistry reg;
  const std::string url = reg.base_url() + "/archives/com.x-1.0.0.zip";
  std::shared_ptr<RenewingSession> session = std::make_shared<RenewingSession>(GetParam().renewal);
  runtime::ManualClock clock;
  runtime::Runtime rt{2};
  net::http::Client client = *download::http_client(rt.executor());
  download::ArchiveDownload request;
};

TEST_P(RegistryArchive, A401RenewsTheTokenOnceAndAsksAgain) {
  const RenewalCase& c = GetParam();
  auto got = run();
  // Holds for all four cases, also where the session had nothing new and where the transfer was
  // retried after the renewal.
  EXPECT_EQ(session->renewals.load(), 1) << "one renewal, whatever follows";
  const auto tokens = tokens_sent();
  ASSERT_FALSE(tokens.empty());
  EXPECT_EQ(tokens[0], "Bearer old");

  if (!c.renewal) {
    // Nothing better to offer: the refusal stands, without a second request.
    EXPECT_EQ(tokens.size(), 1u);
    ASSERT_FALSE(got);
    // The message gives the registry's refusal, not the failed renewal, and leaves the query out.
    EXPECT_EQ(got.error().message(), url + ": HTTP 401: Unauthorized");
    return;
  }
  ASSERT_GE(tokens.size(), 2u);
  // Only the first request may carry the old token. A retry that went back to it would be refused
  // and call for another renewal.
  for (std::size_t i = 1; i < tokens.size(); ++i) EXPECT_EQ(tokens[i], "Bearer new") << "request " << i;

  switch (c.answer) {
    case Renewed::archive:
      ASSERT_TRUE(got) << got.error().message();
      EXPECT_EQ(*got, request.destination);
      EXPECT_TRUE(test_support::read_file(*got) == archive);  // written whole, its digest checked
      EXPECT_EQ(tokens.size(), 2u);
      break;
    case Renewed::refused:
      ASSERT_FALSE(got);
      // A second refusal is an HTTP error, while the cut transfer below ends as a network error;
      // just the latter leads to further attempts.
      EXPECT_EQ(got.error().kind(), Error::Kind::Http);
      EXPECT_EQ(got.error().message(), url + ": HTTP 401: Unauthorized");
      EXPECT_EQ(tokens.size(), 2u) << "no third attempt";
      break;
    case Renewed::cut:
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().kind(), Error::Kind::Network) << got.error().message();
      EXPECT_TRUE(got.error().message().starts_with(url + ": ")) << got.error().message();
      // One request refused with the old token, one cut with the new, and at least one retry make
      // three or more. The exact number of retries is left open.
      EXPECT_GT(tokens.size(), 2u) << "the cut transfer is tried again, with the renewed token";
      break;
  }
}

// The last argument makes each case's name part of the test name, so names must be unique and
// limited to letters, digits and underscores, as GoogleTest requires.
INSTANTIATE_TEST_SUITE_P(Answers, RegistryArchive,
                         ::testing::Values(RenewalCase{"Answered", "Bearer new", Renewed::archive},
                                           RenewalCase{"RefusedAgain", "Bearer new", Renewed::refused},
                                           RenewalCase{"CutAfterRenewal", "Bearer new", Renewed::cut},
                                           RenewalCase{"NothingToRenew", std::nullopt, Renewed::archive}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
