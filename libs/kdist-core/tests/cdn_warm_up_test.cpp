// The CDN's connections opened ahead of its first chunks: those chunks then
// go on connections already up, where each would otherwise open its own and
// wait out its handshakes. The loopback server names each request's
// connection by the client's port.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "kdist-core/cdn/client.hpp"
#include "runtime/runtime.hpp"
#include "runtime/semaphore.hpp"
#include "runtime/spawn.hpp"
#include "test-support/http_server.hpp"

namespace {

using kdist_core::cdn::CdnClient;
using test_support::HttpRequest;
using test_support::HttpResponse;

struct Connections {
  std::set<int> warmed;  // those the HEADs came on
  std::set<int> chunks;  // those the chunks' GETs came on
};

// Holds each request until `expected` of its method have arrived, so they are
// all in flight at once however the machine schedules the client: none can
// free its connection for the next to reuse.
class Gate {
 public:
  explicit Gate(std::map<std::string, std::size_t> expected) : expected_(std::move(expected)) {}

  void pass(const std::string& method) {
    std::unique_lock lock(m_);
    ++arrived_[method];
    cv_.notify_all();
    // Past the limit the request goes on, and the counts below tell.
    cv_.wait_for(lock, std::chrono::seconds(60), [&] { return arrived_[method] >= expected_[method]; });
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  std::map<std::string, std::size_t> expected_;
  std::map<std::string, std::size_t> arrived_;
};

// `warm` connections opened, then four chunks fetched at once.
Connections four_chunks_after_warming(std::size_t warm) {
  // Idle connections stay open for as long as a loaded machine may take
  // between the warm-up and the chunks.
  test_support::HttpServer::Options options;
  options.compress = false;
  options.keep_alive = std::chrono::seconds(60);
  test_support::HttpServer server(options);
  // The warm-up opens each connection fresh, in rounds that wait for the last
  // one's answers, so only the chunks are held until all are in flight.
  auto gate = std::make_shared<Gate>(std::map<std::string, std::size_t>{{"GET", 4}});
  server.route_prefix("*", "/", [gate](const HttpRequest& req) {
    gate->pass(req.method);
    HttpResponse chunk;
    chunk.body = std::string(std::size_t{48} * 1024, 'x');
    return chunk;
  });

  runtime::Runtime rt{2};
  auto created = CdnClient::create(rt, server.url("/"), 64 * 1024, "test");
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

  // The server records each request before it answers it.
  Connections seen;
  for (const auto& req : server.requests()) (req.method == "HEAD" ? seen.warmed : seen.chunks).insert(req.remote_port);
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
