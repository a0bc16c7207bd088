// Unity's installer fetched from a loopback HTTPS server that stands in for
// Unity's download host: whole, refused, cut short, without a length and
// stalled, with the files left behind each time.
#include <chrono>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "kpm-core/accelerator/download.hpp"
#include "runtime/runtime.hpp"
#include "test-support/files.hpp"
#include "test-support/https_server.hpp"
#include "test-support/temp_env.hpp"

namespace {

namespace stdfs = std::filesystem;
namespace acc = kpm_core::accelerator;
using Progress = std::pair<std::uint64_t, std::optional<std::uint64_t>>;

const std::string file_name = acc::installer_file_name(acc::installer_url);

// Members are built in the order they are declared, so `dir` must stay ahead of `server` and
// `folder`, whose initialisers use it. The cache folder is only named here, not created; the test
// for a refused host relies on that.
struct InstallerDownload : ::testing::Test {
  test_support::TempDir dir;
  test_support::HttpsServer server{dir / "tls"};
  runtime::Runtime rt{2};
  stdfs::path folder = dir / "cache" / "accelerator";
  std::mutex m;
  std::vector<Progress> progress;

  // The loopback address takes the place of Unity's host in the host check, and the server's own
  // certificate authority is added so that the TLS handshake succeeds.
  acc::InstallerSource source() {
    acc::InstallerSource s;
    s.url = server.url(std::string(acc::installer_path));
    s.host = "127.0.0.1";
    s.client.extra_ca_file = server.ca_file().string();
    return s;
  }
  // Blocks until the download has ended, so the tests can read `progress` afterwards without
  // taking the lock.
  std::expected<stdfs::path, kpm_core::errors::Error> download(const acc::InstallerSource& s) {
    return rt.block_on(
        acc::download_installer(rt, s, folder, [this](std::uint64_t done, std::optional<std::uint64_t> total) {
          // The callback may run on one of the runtime's threads rather than the test's.
          std::lock_guard lock(m);
          progress.emplace_back(done, total);
        }));
  }
  // The handler keeps its own copy of the response, so the caller's may go away. Tests call this
  // again to change the answer for the same path.
  void serve(test_support::HttpResponse response) {
    server.route("GET", std::string(acc::installer_path),
                 [response](const test_support::HttpRequest&) { return response; });
  }
  bool exists(std::string_view name) { return stdfs::exists(folder / name); }
};

TEST_F(InstallerDownload, WholeFileLandsUnderItsNameWithProgressPerChunk) {
  test_support::HttpResponse r;
  r.body = std::string(3000, 'x');
  r.trickle_chunk = 1000;
  r.trickle_chunked = false;  // announced length, three pieces
  serve(r);
  auto done = download(source());
  ASSERT_TRUE(done) << done.error().message();
  EXPECT_EQ(*done, folder / file_name);
  EXPECT_EQ(test_support::read_file(*done), r.body);
  // The partial file has to be gone once the installer stands under its final name.
  EXPECT_FALSE(exists(file_name + ".part"));
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back(), Progress(3000, 3000));
  // Strictly greater: a repeated or falling count would fail, so each report must stand for new
  // bytes.
  for (std::size_t i = 1; i < progress.size(); ++i) EXPECT_GT(progress[i].first, progress[i - 1].first);
  ASSERT_EQ(server.request_count(), 1u);
  EXPECT_EQ(server.requests()[0].header("User-Agent"), "kpm/1.0.2");
}

TEST_F(InstallerDownload, WithoutALengthEveryTotalIsNull) {
  test_support::HttpResponse r;
  r.body = std::string(2500, 'y');
  r.trickle_chunk = 1000;  // chunked: no Content-Length
  serve(r);
  ASSERT_TRUE(download(source()));
  ASSERT_FALSE(progress.empty());
  // The total must be absent, not zero or a guess, when the server announces no length.
  for (const auto& p : progress) EXPECT_FALSE(p.second);
  EXPECT_EQ(progress.back().first, 2500u);
}

TEST_F(InstallerDownload, RefusedAndShortAnswers) {
  // An installer from an earlier run lies under the final name; a failed download must neither
  // replace nor remove it.
  test_support::write_file(folder / file_name, "earlier installer");
  const std::string url = source().url;
  test_support::HttpResponse short_body;
  short_body.body = std::string(1000, 'z');
  // The connection closes after 600 of the 1000 announced bytes, which gives the two numbers in
  // the expected message.
  short_body.drop_after = 600;
  const struct {
    test_support::HttpResponse response;
    std::string error;
  } cases[] = {
      {test_support::HttpResponse::text("gone", 404), url + ": HTTP 404"},
      {test_support::HttpResponse::text("busy", 503), url + ": HTTP 503"},
      {short_body, url + ": the download stopped at 600 of 1000 bytes"},
  };
  for (const auto& c : cases) {
    serve(c.response);
    auto done = download(source());
    ASSERT_FALSE(done) << c.error;
    EXPECT_EQ(done.error().message(), c.error);
    EXPECT_EQ(test_support::read_file(folder / file_name), "earlier installer") << c.error;
    EXPECT_FALSE(exists(file_name + ".part")) << c.error;
  }
}

// Past the size bound the download stops, announced or not; at it, it lands.
TEST_F(InstallerDownload, ABodyLargerThanTheBoundIsRefused) {
  acc::InstallerSource s = source();
  s.max_bytes = 2000;
  const std::string too_large = s.url + ": the installer is larger than 2000 bytes";
  // Its length of 3000 is announced up front, so the size can be refused from the header; the
  // chunked one below shows its size only as the bytes arrive.
  test_support::HttpResponse announced;
  announced.body = std::string(3000, 'a');
  test_support::HttpResponse chunked;
  chunked.body = std::string(2500, 'c');
  chunked.trickle_chunk = 1000;  // no Content-Length
  // Exactly 2000 bytes against a bound of 2000: the limit itself is still allowed.
  test_support::HttpResponse at_bound;
  at_bound.body = std::string(2000, 'b');
  at_bound.trickle_chunk = 1000;
  // The accepted case has to come last. It leaves the installer in the folder, and the check that
  // no file exists would then fail for a refused case after it.
  const struct {
    test_support::HttpResponse response;
    std::string error;
  } cases[] = {{announced, too_large}, {chunked, too_large}, {at_bound, ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.response.body.size());
    serve(c.response);
    auto done = download(s);
    // Success is turned into an empty text, so one comparison covers both outcomes.
    EXPECT_EQ(done ? std::string() : done.error().message(), c.error);
    EXPECT_EQ(exists(file_name), c.error.empty());
    EXPECT_FALSE(exists(file_name + ".part"));
    // Reports pile up over the cases. For the chunked body of 2500 bytes this means the count that
    // crosses the bound is never reported.
    for (const auto& p : progress) EXPECT_LE(p.first, 2000u);
  }
}

TEST_F(InstallerDownload, AStalledAnswerIsCutOffAndALaterDownloadSucceeds) {
  test_support::HttpResponse stalled;
  stalled.body = std::string(4000, 's');
  stalled.trickle_chunk = 1000;
  // The gap between pieces is far longer than the 500 ms stall limit set below, so the cut comes
  // while waiting for a further piece.
  stalled.trickle_interval = std::chrono::seconds(60);
  serve(stalled);
  acc::InstallerSource s = source();
  s.client.stall_timeout = std::chrono::milliseconds(500);
  auto cut = download(s);
  ASSERT_FALSE(cut);
  EXPECT_EQ(cut.error().message(), s.url + ": no data received for 500 ms");
  EXPECT_FALSE(exists(file_name));

  serve(test_support::HttpResponse::text("fresh"));
  // Uses a fresh source with the default stall limit, and shows that whatever the cut download
  // left behind does not hinder the next one.
  auto done = download(source());
  ASSERT_TRUE(done) << done.error().message();
  EXPECT_EQ(test_support::read_file(*done), "fresh");
  EXPECT_FALSE(exists(file_name + ".part"));
}

TEST_F(InstallerDownload, OnlyUnitysHostOverHttps) {
  // The host is compared without regard to case but as a whole: a name that merely begins with
  // Unity's host is refused, as is the right host over plain HTTP.
  const std::pair<std::string, bool> hosts[] = {
      {std::string(acc::installer_url), true},
      {"https://DOWNLOAD.Unity3D.com/x.exe", true},
      {"http://download.unity3d.com/x.exe", false},
      {"https://download.unity3d.com.example/x.exe", false},
      {"https://other.example/x.exe", false},
      {"not a url", false},
      {"", false},
  };
  for (const auto& [url, accepted] : hosts) EXPECT_EQ(acc::is_download_host(url), accepted) << url;

  // Unlike source(), this leaves `host` at its default, so the real host rule applies.
  acc::InstallerSource elsewhere;
  elsewhere.url = "https://other.example/x.exe";
  auto refused = download(elsewhere);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(),
            "https://other.example/x.exe is not on Unity's download host (download.unity3d.com)");
  // The refusal comes before the folder is made and before any connection is opened.
  EXPECT_FALSE(stdfs::exists(folder));
  EXPECT_EQ(server.request_count(), 0u);
}

TEST(InstallerFileName, TextAfterTheLastSlash) {
  EXPECT_EQ(acc::installer_file_name(acc::installer_url),
            "unity-accelerator-v1.5.137+g4eddaf6a-linux-x64-installer.run");
  // Nothing follows the last slash, so the fixed fallback name is used, as for an empty URL. Text
  // without a slash is taken whole.
  EXPECT_EQ(acc::installer_file_name("https://h.example/dir/"), "unity-accelerator-installer");
  EXPECT_EQ(acc::installer_file_name("setup.exe"), "setup.exe");
  EXPECT_EQ(acc::installer_file_name(""), "unity-accelerator-installer");
}

}  // namespace
