// The CDN's connections opened ahead of its first chunks: those chunks then
// go on connections already up, where each would otherwise open its own and
// wait out its handshakes. Debian's nginx on 127.0.0.1 logs the connection
// of every request.

#include <exception>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "kdist-core/cdn/client.hpp"
#include "runtime/runtime.hpp"
#include "runtime/semaphore.hpp"
#include "runtime/spawn.hpp"
#include "test-support/nginx.hpp"
#include "test-support/temp_env.hpp"

namespace {

using kdist_core::cdn::CdnClient;

struct Connections {
  std::set<std::string> warmed;  // those the HEADs came on
  std::set<std::string> chunks;  // those the chunks' GETs came on
};

// `warm` connections opened, then four chunks fetched at once.
Connections four_chunks_after_warming(std::size_t warm) {
  test_support::TempDir dir;
  const auto www = dir / "www";
  std::filesystem::create_directories(www / "depot" / "d1" / "c");
  for (int i = 0; i < 4; ++i) {
    std::ofstream body(www / "depot" / "d1" / "c" / fmt::format("chunk{}", i));
    body << std::string(std::size_t{48} * 1024, 'x');
  }
  const int port = test_support::free_port();
  test_support::Nginx nginx(dir / "nginx",
                            fmt::format(R"(
  server {{
    listen 127.0.0.1:{};
    root {};
    # About half a second an answer, so the four overlap.
    limit_rate 96k;
  }})",
                                        port, www.string()),
                            {port}, "$connection $request_method");
  runtime::Runtime rt{2};
  auto created = CdnClient::create(rt, fmt::format("http://127.0.0.1:{}/", port), 64 * 1024, "test");
  EXPECT_TRUE(created);
  const CdnClient cdn = std::move(*created);
  rt.block_on(cdn.warm_up(warm));
  rt.block_on([](const CdnClient* c) -> boost::asio::awaitable<void> {
    std::vector<runtime::CancellableTask> tasks;
    tasks.reserve(4);
    auto ended = std::make_shared<runtime::Semaphore>(0);
    for (int i = 0; i < 4; ++i) {
      tasks.push_back(runtime::spawn_cancellable(
          c->runtime().executor(),
          [](const CdnClient* cdn, int n) -> boost::asio::awaitable<void> {
            auto get = cdn->get_with_retry(fmt::format("/depot/d1/c/chunk{}", n), 1 << 20);
            auto got = co_await std::move(get);
            EXPECT_TRUE(got) << got.error().message();
          }(c, i),
          [ended](std::exception_ptr) { ended->add_permits(1); }));
    }
    auto wait = ended->acquire(4);
    auto all = co_await std::move(wait);
    all.forget();
  }(&cdn));

  Connections seen;
  for (const auto& line : nginx.access_lines()) {
    std::istringstream words(line);
    std::string connection, method;
    words >> connection >> method;
    (method == "HEAD" ? seen.warmed : seen.chunks).insert(connection);
  }
  return seen;
}

TEST(CdnWarmUp, TheFirstChunksGoOnConnectionsOpenedAhead) {
  const Connections cold = four_chunks_after_warming(0);
  EXPECT_TRUE(cold.warmed.empty());
  EXPECT_EQ(cold.chunks.size(), 4u);

  // Each HEAD on a connection of its own, and every chunk on one of those.
  const Connections warm = four_chunks_after_warming(4);
  EXPECT_EQ(warm.warmed.size(), 4u);
  EXPECT_EQ(warm.chunks.size(), 4u);
  for (const auto& c : warm.chunks) EXPECT_TRUE(warm.warmed.contains(c)) << "chunk on connection " << c;
}

}  // namespace
