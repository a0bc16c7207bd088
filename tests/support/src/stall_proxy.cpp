#include "test-support/stall_proxy.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>

namespace test_support {

namespace {

sockaddr_in loopback(int port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  return a;
}

bool send_all(int fd, const char* data, std::size_t size) {
  for (std::size_t sent = 0; sent < size;) {
    const ssize_t n = ::send(fd, data + sent, size - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

StallProxy::StallProxy(Options options) : options_(options) {
  listener_ = ::socket(options.ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener_ < 0) throw std::runtime_error("socket failed");
  sockaddr_storage a{};
  socklen_t len = 0;
  if (options.ipv6) {
    auto& v6 = reinterpret_cast<sockaddr_in6&>(a);
    v6.sin6_family = AF_INET6;
    v6.sin6_addr = in6addr_loopback;
    len = sizeof v6;
  } else {
    reinterpret_cast<sockaddr_in&>(a) = loopback(0);
    len = sizeof(sockaddr_in);
  }
  if (::bind(listener_, reinterpret_cast<sockaddr*>(&a), len) != 0 || ::listen(listener_, 64) != 0 ||
      ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    ::close(listener_);
    throw std::runtime_error("cannot listen on the loopback");
  }
  port_ = options.ipv6 ? ntohs(reinterpret_cast<const sockaddr_in6&>(a).sin6_port)
                       : ntohs(reinterpret_cast<const sockaddr_in&>(a).sin_port);
  acceptor_ = std::thread([this] { accept_loop(); });
}

StallProxy::~StallProxy() {
  stopping_ = true;
  acceptor_.join();
  for (auto& t : pumps_) t.join();
  ::close(listener_);
}

void StallProxy::accept_loop() {
  while (!stopping_) {
    pollfd p{listener_, POLLIN, 0};
    if (::poll(&p, 1, 50) <= 0) continue;
    const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    const int upstream = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in to = loopback(options_.upstream_port);
    if (upstream < 0 || ::connect(upstream, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
      if (upstream >= 0) ::close(upstream);
      ::close(client);
      continue;
    }
    ++accepted_;
    const std::lock_guard lock(m_);
    pumps_.emplace_back([this, client, upstream] { pump(client, upstream); });
  }
}

bool StallProxy::take_stall() {
  const std::lock_guard lock(m_);
  if (stalls_ >= options_.stalls) return false;
  ++stalls_;
  return true;
}

// Both directions on one thread; once the stall begins the server's side is
// no longer read, so its bytes wait in the kernel and the client hears nothing.
void StallProxy::pump(int client, int upstream) {
  std::size_t passed = 0;
  bool stalled = false;
  bool may_stall = true;
  char buf[16384];
  while (!stopping_) {
    pollfd p[2] = {{client, POLLIN, 0}, {upstream, static_cast<short>(stalled ? 0 : POLLIN), 0}};
    if (::poll(p, 2, 50) <= 0) continue;
    if (p[0].revents & (POLLIN | POLLHUP | POLLERR)) {
      const ssize_t n = ::recv(client, buf, sizeof buf, 0);
      if (n <= 0) {
        if (stalled) ++closed_stalls_;
        break;
      }
      if (!send_all(upstream, buf, static_cast<std::size_t>(n))) break;
    }
    if (!stalled && (p[1].revents & (POLLIN | POLLHUP | POLLERR))) {
      std::size_t room = sizeof buf;
      if (may_stall) room = std::min(room, options_.pass_bytes - passed);
      if (room == 0) {
        // At the mark: this connection stalls when a stall is left, else passes for good.
        stalled = take_stall();
        may_stall = false;
        continue;
      }
      const ssize_t n = ::recv(upstream, buf, room, 0);
      if (n <= 0) break;
      if (!send_all(client, buf, static_cast<std::size_t>(n))) break;
      passed += static_cast<std::size_t>(n);
    }
  }
  ::close(client);
  ::close(upstream);
}

}  // namespace test_support
