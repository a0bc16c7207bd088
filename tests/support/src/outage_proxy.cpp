#include "test-support/outage_proxy.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

namespace test_support {

namespace {

sockaddr_in loopback_address(int port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  return a;
}

bool pass_on(int fd, const char* data, std::size_t size) {
  for (std::size_t sent = 0; sent < size;) {
    const ssize_t n = ::send(fd, data + sent, size - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

OutageProxy::OutageProxy(int upstream_port) : upstream_port_(upstream_port) {
  listen_on(0);
  acceptor_ = std::thread([this] { accept_loop(); });
}

OutageProxy::~OutageProxy() {
  stopping_ = true;
  acceptor_.join();
  for (auto& t : pumps_) t.join();
  if (listener_ >= 0) ::close(listener_);
}

// The same port each time: the client comes back to the address it knows.
void OutageProxy::listen_on(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("socket failed");
  const int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in a = loopback_address(port);
  socklen_t len = sizeof a;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 64) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    ::close(fd);
    throw std::runtime_error("cannot listen on the loopback");
  }
  port_ = ntohs(a.sin_port);
  listener_ = fd;
}

void OutageProxy::begin_outage() {
  const std::lock_guard lock(m_);
  ++epoch_;
  if (listener_ >= 0) ::close(listener_);
  listener_ = -1;
}

void OutageProxy::end_outage() {
  const std::lock_guard lock(m_);
  if (listener_ < 0) listen_on(port_);
}

void OutageProxy::accept_loop() {
  while (!stopping_) {
    int listener = -1;
    {
      const std::lock_guard lock(m_);
      listener = listener_;
      if (listener >= 0) {
        pollfd p{listener, POLLIN, 0};
        if (::poll(&p, 1, 0) > 0) {
          const int client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
          if (client >= 0) {
            const int upstream = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            const sockaddr_in to = loopback_address(upstream_port_);
            if (upstream < 0 || ::connect(upstream, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
              if (upstream >= 0) ::close(upstream);
              ::close(client);
            } else {
              ++accepted_;
              pumps_.emplace_back([this, client, upstream, epoch = epoch_.load()] { pump(client, upstream, epoch); });
            }
          }
          continue;
        }
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// Both directions on one thread; a dead connection reads the client's bytes
// and drops them, and leaves the server's unread.
void OutageProxy::pump(int client, int upstream, std::size_t epoch) {
  char buf[16384];
  while (!stopping_) {
    const bool dead = epoch_.load() != epoch;
    pollfd p[2] = {{client, POLLIN, 0}, {upstream, static_cast<short>(dead ? 0 : POLLIN), 0}};
    if (::poll(p, 2, 20) <= 0) continue;
    if (p[0].revents & (POLLIN | POLLHUP | POLLERR)) {
      const ssize_t n = ::recv(client, buf, sizeof buf, 0);
      if (n <= 0) {
        if (dead) ++closed_dead_;
        break;
      }
      if (!dead && !pass_on(upstream, buf, static_cast<std::size_t>(n))) break;
    }
    if (!dead && (p[1].revents & (POLLIN | POLLHUP | POLLERR))) {
      const ssize_t n = ::recv(upstream, buf, sizeof buf, 0);
      if (n <= 0) break;
      if (!pass_on(client, buf, static_cast<std::size_t>(n))) break;
    }
  }
  ::close(client);
  ::close(upstream);
}

}  // namespace test_support
