/*
 * Opens loopback sockets for the test servers and clients, always with close-on-exec so that
 * spawned children do not inherit them. Both listening entry points go through one routine that
 * binds, listens and then asks the kernel which port it got, so port 0 means any free one. Setting
 * up a listener throws on failure, while connecting reports -1 and sending reports false.
 */
#include "test-support/loopback_socket.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <stdexcept>

namespace test_support {

namespace {

sockaddr_in loopback_v4(int port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  return a;
}

LoopbackListener open_listener(int port, bool ipv6, bool shared) {
  const int fd = ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("socket failed");
  // The accepted connections inherit the flag: a later listener may bind
  // beside them only when they carry it as well.
  if (shared) {
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  }
  // Large enough for either address family, because the same storage is bound and later filled in
  // again by getsockname.
  sockaddr_storage a{};
  socklen_t len = 0;
  if (ipv6) {
    auto& v6 = reinterpret_cast<sockaddr_in6&>(a);
    v6.sin6_family = AF_INET6;
    v6.sin6_addr = in6addr_loopback;
    v6.sin6_port = htons(static_cast<std::uint16_t>(port));
    len = sizeof v6;
  } else {
    reinterpret_cast<sockaddr_in&>(a) = loopback_v4(port);
    len = sizeof(sockaddr_in);
  }
  // The order matters: with port 0 the number exists only after bind, so getsockname comes last
  // and overwrites the 0 in `a` with the assigned port.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), len) != 0 || ::listen(fd, 64) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    ::close(fd);
    throw std::runtime_error("cannot listen on the loopback");
  }
  const std::uint16_t bound =
      ipv6 ? reinterpret_cast<const sockaddr_in6&>(a).sin6_port : reinterpret_cast<const sockaddr_in&>(a).sin_port;
  return {fd, ntohs(bound)};
}

}  // namespace

LoopbackListener listen_on_loopback(int port, bool ipv6) { return open_listener(port, ipv6, false); }

LoopbackListener relisten_on_loopback(int port) { return open_listener(port, false, true); }

int connect_to_loopback(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  const sockaddr_in to = loopback_v4(port);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool send_all(int fd, const char* data, std::size_t size) {
  for (std::size_t sent = 0; sent < size;) {
    // A send may take only part of the data: of 10 bytes it may accept 4, and the next round
    // offers the other 6. MSG_NOSIGNAL turns a closed peer into an error return, where SIGPIPE
    // would end the test process.
    const ssize_t n = ::send(fd, data + sent, size - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace test_support
