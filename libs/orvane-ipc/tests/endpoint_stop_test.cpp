// Stopping the session channel: once stop returns, the accept thread and
// what its callback holds are gone and nothing listens, also when the
// process has no descriptor left to open (every peer's connection open at
// the end of the run).
#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "orvane-ipc/endpoint.hpp"
#include "platform/unique_fd.hpp"

namespace {

namespace endpoint = orvane_ipc::endpoint;
using platform::UniqueFd;

int highest_open_fd() {
  int highest = 2;
  if (DIR* d = ::opendir("/proc/self/fd")) {
    while (auto* e = ::readdir(d)) highest = std::max(highest, std::atoi(e->d_name));
    ::closedir(d);
  }
  return highest;
}

// Lowers the descriptor limit and fills it up, `spare` descriptors left.
class DescriptorsFull {
 public:
  explicit DescriptorsFull(int spare) {
    ::getrlimit(RLIMIT_NOFILE, &saved_);
    rlimit low = saved_;
    low.rlim_cur = std::min<rlim_t>(saved_.rlim_cur, static_cast<rlim_t>(highest_open_fd()) + 32);
    ::setrlimit(RLIMIT_NOFILE, &low);
    for (;;) {
      UniqueFd fd(::open("/dev/null", O_RDONLY | O_CLOEXEC));
      if (!fd) break;
      held_.push_back(std::move(fd));
    }
    for (int i = 0; i < spare && !held_.empty(); ++i) held_.pop_back();
  }
  ~DescriptorsFull() {
    held_.clear();
    ::setrlimit(RLIMIT_NOFILE, &saved_);
  }
  DescriptorsFull(const DescriptorsFull&) = delete;
  DescriptorsFull& operator=(const DescriptorsFull&) = delete;

  bool any_free() const {
    UniqueFd probe(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    return static_cast<bool>(probe);
  }

 private:
  rlimit saved_{};
  std::vector<UniqueFd> held_;
};

std::uint16_t port_of(const endpoint::Endpoint& channel) {
  const auto address = channel.status(true).address.value_or("");
  return static_cast<std::uint16_t>(std::stoi(address.substr(address.rfind(':') + 1)));
}

bool accepts_connections(std::uint16_t port) {
  UniqueFd s(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return ::connect(s.get(), reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0;
}

TEST(EndpointStop, EndsTheAcceptThreadWithNoDescriptorLeft) {
  endpoint::Endpoint channel;
  // Once with descriptors to spare: UBSan's type check opens a pipe for
  // each type it has not seen yet, and reports a fault when it cannot.
  ASSERT_TRUE(channel.start(0, [](UniqueFd) {}));
  ASSERT_TRUE(channel.stop());
  // Stands for the admission queue and its workers the callback keeps.
  auto held = std::make_shared<int>(0);
  const std::weak_ptr<int> kept = held;
  std::uint16_t port = 0;
  {
    // Only the listener's socket can still be opened, then none.
    DescriptorsFull full(1);
    ASSERT_TRUE(channel.start(0, [held](UniqueFd) {}));
    held.reset();
    port = port_of(channel);
    ASSERT_FALSE(full.any_free());
    EXPECT_TRUE(channel.stop());
    EXPECT_TRUE(kept.expired()) << "stop returned while the accept thread still ran";
  }
  EXPECT_FALSE(accepts_connections(port)) << "the stopped channel still listens";
}

TEST(EndpointStop, StoppedFromItsOwnCallbackTheThreadIsJoinedByTheNextStop) {
  endpoint::Endpoint channel;
  auto held = std::make_shared<int>(0);
  const std::weak_ptr<int> kept = held;
  std::promise<bool> stopped;
  ASSERT_TRUE(channel.start(0, [&channel, &stopped, held](UniqueFd) { stopped.set_value(channel.stop()); }));
  held.reset();
  const std::uint16_t port = port_of(channel);
  ASSERT_TRUE(accepts_connections(port));
  EXPECT_TRUE(stopped.get_future().get());
  EXPECT_FALSE(channel.stop());  // already stopped: joins the thread
  EXPECT_TRUE(kept.expired());
  EXPECT_FALSE(accepts_connections(port));
}

}  // namespace
