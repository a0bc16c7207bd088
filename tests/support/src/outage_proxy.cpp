/*
 * Forwards TCP connections to a loopback server and can simulate a network outage on demand. One
 * thread accepts clients and starts a further thread for each pair of sockets. An outage closes
 * the listener and raises an epoch number; connections that carry an older number then go quiet
 * without being closed, and stay so after the outage ends. The lock covers the listener and the
 * epoch change, so an outage never closes the listener during an accept.
 */
#include "test-support/outage_proxy.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

#include "test-support/loopback_socket.hpp"

namespace test_support {

OutageProxy::OutageProxy(int upstream_port) : upstream_port_(upstream_port) {
  listen_on(0);
  acceptor_ = std::thread([this] { accept_loop(); });
}

OutageProxy::~OutageProxy() {
  // The acceptor is joined first because it adds to pumps_, which may be walked only once nobody
  // can extend it.
  stopping_ = true;
  acceptor_.join();
  for (auto& t : pumps_) t.join();
  if (listener_ >= 0) ::close(listener_);
}

// The same port each time: the client comes back to the address it knows.
void OutageProxy::listen_on(int port) {
  const LoopbackListener l = relisten_on_loopback(port);
  port_ = l.port;
  listener_ = l.fd;
}

void OutageProxy::begin_outage() {
  const std::lock_guard lock(m_);
  // A connection accepted at epoch 0 is dead once this makes it 1. Ending the outage leaves the 1
  // in place, so only new connections pass data.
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
        // A zero timeout keeps the lock hold short; the pause between rounds happens below,
        // outside the lock, so an outage can begin then.
        if (::poll(&p, 1, 0) > 0) {
          const int client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
          if (client >= 0) {
            const int upstream = connect_to_loopback(upstream_port_);
            if (upstream < 0) {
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
    // The 20 ms limit makes an idle connection notice a new epoch or the stop flag.
    if (::poll(p, 2, 20) <= 0) continue;
    if (p[0].revents & (POLLIN | POLLHUP | POLLERR)) {
      const ssize_t n = ::recv(client, buf, sizeof buf, 0);
      if (n <= 0) {
        // Counts the clients that gave up on a dead connection by themselves, by closing it or
        // through an error.
        if (dead) ++closed_dead_;
        break;
      }
      if (!dead && !send_all(upstream, buf, static_cast<std::size_t>(n))) break;
    }
    if (!dead && (p[1].revents & (POLLIN | POLLHUP | POLLERR))) {
      const ssize_t n = ::recv(upstream, buf, sizeof buf, 0);
      if (n <= 0) break;
      if (!send_all(client, buf, static_cast<std::size_t>(n))) break;
    }
  }
  ::close(client);
  ::close(upstream);
}

}  // namespace test_support
