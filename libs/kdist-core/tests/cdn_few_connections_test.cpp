// A CDN that allows few connections: past its fourth open one it closes each
// new connection without a byte. The warm-up takes no slot that the depot
// manifest (on a client of its own) then needs, and the chunks all arrive.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "kdist-core/cdn/client.hpp"
#include "net/http.hpp"
#include "runtime/runtime.hpp"
#include "runtime/semaphore.hpp"
#include "runtime/spawn.hpp"
#include "test-support/eventually.hpp"
#include "test-support/fake_cdn.hpp"
#include "test-support/loopback_socket.hpp"

namespace {

using namespace std::chrono_literals;
using kdist_core::cdn::CdnClient;

// Forwards to 127.0.0.1:upstream while fewer than `allowed` connections are
// open through it; closes any other at once.
class FewConnections {
 public:
  // The thread starts last, once the listener and port are set, since accept_loop uses the
  // listener at once.
  FewConnections(int upstream, std::size_t allowed) : upstream_(upstream), allowed_(allowed) {
    const test_support::LoopbackListener l = test_support::listen_on_loopback();
    listener_ = l.fd;
    port_ = l.port;
    acceptor_ = std::thread([this] { accept_loop(); });
  }
  // The order matters. The flag and the shutdown end accept_loop, and joining it first means no
  // connection or pump can be added while the rest are being stopped.
  ~FewConnections() {
    stopping_ = true;
    ::shutdown(listener_, SHUT_RDWR);
    acceptor_.join();
    {
      std::lock_guard lock(m_);
      // Only a shutdown, which wakes the pump waiting in poll; the pump closes its own
      // descriptors.
      for (int fd : open_fds_) ::shutdown(fd, SHUT_RDWR);
    }
    // Joined without the lock, because each pump takes m_ before it ends.
    for (auto& t : pumps_) t.join();
    ::close(listener_);
  }
  FewConnections(const FewConnections&) = delete;
  FewConnections& operator=(const FewConnections&) = delete;

  int port() const { return port_; }
  std::size_t refused() const { return refused_; }
  std::size_t open() {
    std::lock_guard lock(m_);
    return open_;
  }

 private:
  void accept_loop() {
    for (;;) {
      const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      // A connection accepted while stopping is closed without being counted as refused.
      if (client < 0 || stopping_) {
        if (client >= 0) ::close(client);
        return;
      }
      std::lock_guard lock(m_);
      // The test and the increment below happen under one lock. With 4 allowed, a fifth client is
      // refused until some pump has ended and given its slot back.
      if (open_ >= allowed_) {
        ++refused_;
        ::close(client);
        continue;
      }
      const int server = test_support::connect_to_loopback(upstream_);
      // A failed upstream connection takes no slot and does not count as refused.
      if (server < 0) {
        ::close(client);
        continue;
      }
      ++open_;
      // Both descriptors are listed before their pump starts, so the destructor can reach every
      // open connection.
      open_fds_.push_back(client);
      open_fds_.push_back(server);
      pumps_.emplace_back([this, client, server] { pump(client, server); });
    }
  }

  // One thread carries both directions, and fds[1 - i] is the other side. When either side closes
  // or fails, both are closed.
  void pump(int client, int server) {
    pollfd fds[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
    char buf[16384];
    for (bool open = true; open;) {
      if (::poll(fds, 2, -1) < 0) break;
      for (int i = 0; i < 2 && open; ++i) {
        if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        const ssize_t n = ::recv(fds[i].fd, buf, sizeof buf, 0);
        // MSG_NOSIGNAL turns a write to a closed peer into an error; otherwise SIGPIPE could end
        // the test process.
        if (n <= 0 || ::send(fds[1 - i].fd, buf, static_cast<std::size_t>(n), MSG_NOSIGNAL) != n) open = false;
      }
    }
    std::lock_guard lock(m_);
    // Removed from the list under the same lock as the close, so the destructor never shuts down a
    // number the system has since given to another descriptor.
    std::erase(open_fds_, client);
    std::erase(open_fds_, server);
    ::close(client);
    ::close(server);
    --open_;
  }

  int upstream_;
  std::size_t allowed_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::mutex m_;
  std::size_t open_ = 0;
  std::atomic<std::size_t> refused_{0};
  std::vector<int> open_fds_;
  // Finished threads stay here until the destructor joins them.
  std::vector<std::thread> pumps_;
  std::thread acceptor_;
};

TEST(CdnFewConnections, TheWarmUpLeavesTheManifestAndTheChunksTheirSlots) {
  test_support::FakeCdn fake;
  fake.put("/manifest", std::string(5000, 'm'));
  constexpr int chunks = 8;
  for (int i = 0; i < chunks; ++i)
    fake.put(fmt::format("/depot/d1/c/x{}", i), std::string(20000, static_cast<char>('a' + i)));
  // The port is what follows the last colon of the base URL: a URL ending in :4567 gives 4567.
  FewConnections cdn_host(std::stoi(fake.base_url().substr(fake.base_url().rfind(':') + 1)), 4);
  const std::string base = fmt::format("http://127.0.0.1:{}", cdn_host.port());

  runtime::Runtime rt(2);
  kdist_core::cdn::RetryPolicy quick;
  // A short first delay keeps refused requests from slowing the test.
  quick.first_delay = 20ms;
  auto made = CdnClient::create(rt, base, 20000, "ua");
  ASSERT_TRUE(made);
  auto cdn = std::make_shared<const CdnClient>(std::move(*made).with_retry(quick));
  rt.block_on(cdn->warm_up(CdnClient::kWarmConnections));
  EXPECT_GT(cdn_host.refused(), 0u);  // the warm-up met the server's limit
  // The warm-up closed what it held; the server frees a slot once it sees
  // the close, and not before.
  ASSERT_TRUE(test_support::eventually([&] { return cdn_host.open() == 0; }));

  // The depot manifest goes on a client of its own.
  auto manifests = net::http::Client::create(rt.executor(), {});
  ASSERT_TRUE(manifests);
  const auto manifest = rt.block_on(manifests->fetch({.url = base + "/manifest"}));
  ASSERT_TRUE(manifest) << manifest.error().message();
  EXPECT_EQ(manifest->head.status, 200);

  // The client is a parameter and not a capture, so the coroutine frame holds its own reference
  // across suspensions. The inner coroutine does the same.
  rt.block_on([](std::shared_ptr<const CdnClient> c) -> boost::asio::awaitable<void> {
    std::vector<runtime::CancellableTask> tasks;
    tasks.reserve(chunks);
    // Starts empty and gains one permit as each task ends, with or without an error, so acquiring
    // all 8 waits for every task.
    auto ended = std::make_shared<runtime::Semaphore>(0);
    for (int i = 0; i < chunks; ++i) {
      tasks.push_back(runtime::spawn_cancellable(
          c->runtime().executor(),
          [](std::shared_ptr<const CdnClient> cl, int n) -> boost::asio::awaitable<void> {
            auto get = cl->get_with_retry(fmt::format("/depot/d1/c/x{}", n), 1 << 20);
            auto got = co_await std::move(get);
            // The message is evaluated only when the check fails, so error() is not called on a
            // successful result.
            EXPECT_TRUE(got) << got.error().message();
          }(c, i),
          [ended](std::exception_ptr) { ended->add_permits(1); }));
    }
    auto wait = ended->acquire(chunks);
    auto all = co_await std::move(wait);
    all.forget();
  }(cdn));
}

}  // namespace
