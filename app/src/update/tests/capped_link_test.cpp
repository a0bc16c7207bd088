// A download under the speed limit is slow on purpose: its requests wait
// their turn for the cap, some for many seconds without a byte, over
// connections that stay up. The connectivity owner hears only answers, so
// the page is never told offline, and no request is tried again.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app-test-support/recorded_events.hpp"
#include "core/connectivity.hpp"
#include "kdist-core/cdn/client.hpp"
#include "kdist-core/cdn/rate_limiter.hpp"
#include "runtime/runtime.hpp"
#include "runtime/semaphore.hpp"
#include "runtime/spawn.hpp"
#include "test-support/nginx.hpp"
#include "test-support/temp_env.hpp"
#include "test-support/tls_cert.hpp"

namespace {
namespace capped_link {

using kdist_core::cdn::BandwidthLimiter;
using kdist_core::cdn::CdnClient;

constexpr std::size_t chunks = 24;
constexpr std::size_t size = std::size_t{128} * 1024;
constexpr std::uint64_t cap = std::uint64_t{256} * 1024;  // 12 s for all, most of it waiting

TEST(CappedLink, ASteadyCappedDownloadIsNeverToldOffline) {
  test_support::TempEnv env;
  test_support::TempDir dir;
  const auto ca = test_support::make_test_ca(dir / "ca");
  env.set("SSL_CERT_FILE", ca.ca_file.string());
  const int port = test_support::free_port();
  std::filesystem::create_directories(dir / "www" / "depot" / "d" / "c");
  for (std::size_t i = 0; i < chunks; ++i)
    std::ofstream(dir / "www" / "depot" / "d" / "c" / fmt::format("x{}", i), std::ios::binary)
        << std::string(size, static_cast<char>('a' + i));
  test_support::Nginx nginx(
      dir / "nginx",
      fmt::format(R"(
    server {{
      listen 127.0.0.1:{} ssl http2;
      ssl_certificate {};
      ssl_certificate_key {};
      root {};
    }})",
                  port, ca.server.cert_file.string(), ca.server.key_file.string(), (dir / "www").string()),
      {port});

  auto told = std::make_shared<app_test::RecordedEvents>();
  orvane::core::Connectivity connectivity(told);
  connectivity.install();
  runtime::Runtime rt(2);
  BandwidthLimiter limiter(4u << 20);
  limiter.set_limit(true, cap);
  auto made = CdnClient::create(rt, fmt::format("https://127.0.0.1:{}", port), size, "ua");
  ASSERT_TRUE(made) << made.error().message();
  const auto cdn = std::make_shared<const CdnClient>(std::move(*made).with_rate_limiter(limiter));

  rt.block_on([](std::shared_ptr<const CdnClient> c) -> boost::asio::awaitable<void> {
    std::vector<runtime::CancellableTask> tasks;
    tasks.reserve(chunks);
    auto ended = std::make_shared<runtime::Semaphore>(0);
    for (std::size_t i = 0; i < chunks; ++i) {
      tasks.push_back(runtime::spawn_cancellable(
          c->runtime().executor(),
          [](std::shared_ptr<const CdnClient> cl, std::size_t n) -> boost::asio::awaitable<void> {
            auto get = cl->get_with_retry(fmt::format("/depot/d/c/x{}", n), 1 << 20);
            auto got = co_await std::move(get);
            EXPECT_TRUE(got) << got.error().message();
            if (got) {
              EXPECT_EQ(got->size(), size);
            }
          }(c, i),
          [ended](std::exception_ptr) { ended->add_permits(1); }));
    }
    auto wait = ended->acquire(chunks);
    auto all = co_await std::move(wait);
    all.forget();
  }(cdn));

  EXPECT_EQ(cdn->downloaded_bytes(), chunks * size);
  // One request a chunk in nginx's own record: none was given up and retried.
  EXPECT_EQ(nginx.access_lines().size(), chunks);
  for (const auto& said : told->named("connectivity"))
    EXPECT_EQ(said.find(R"("online":false)"), std::string::npos) << said;
}

}  // namespace capped_link
}  // namespace
