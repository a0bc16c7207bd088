/*
 * Forwards TCP connections to a loopback server and lets a limited number of them freeze after a
 * set amount of data from the server. One thread accepts, and each connection gets its own thread
 * that moves bytes both ways. A frozen connection stays open, still passes on what the client
 * sends, and is counted when the client closes it.
 */
#include "test-support/stall_proxy.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

#include "test-support/loopback_socket.hpp"

namespace test_support {

StallProxy::StallProxy(Options options) : options_(options) {
  const LoopbackListener l = listen_on_loopback(0, options.ipv6);
  listener_ = l.fd;
  port_ = l.port;
  acceptor_ = std::thread([this] { accept_loop(); });
}

StallProxy::~StallProxy() {
  // The acceptor ends first, since it is the one that adds to pumps_.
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
    const int upstream = connect_to_loopback(options_.upstream_port);
    if (upstream < 0) {
      ::close(client);
      continue;
    }
    ++accepted_;
    const std::lock_guard lock(m_);
    pumps_.emplace_back([this, client, upstream] { pump(client, upstream); });
  }
}

// Connections share one budget, so checking and counting happen under the lock: with one stall
// left, only one of two simultaneous callers gets it.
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
      // Reading no further than the mark puts the stall at an exact byte and keeps this
      // subtraction from going below zero. With pass_bytes at 20000, a first read of 16384 leaves
      // room for 3616, and after those the room is 0.
      if (may_stall) room = std::min(room, options_.pass_bytes - passed);
      if (room == 0) {
        // At the mark: this connection stalls when a stall is left, else passes for good.
        stalled = take_stall();
        // The question is asked once per connection; without this, a connection that got no stall
        // would have room 0 forever.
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
