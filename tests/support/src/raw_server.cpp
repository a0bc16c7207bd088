/*
 * Answers each connection with whatever bytes a test's script returns, which allows replies that a
 * proper HTTP server would not send. One thread handles connections one after another: it reads up
 * to the end of the request head, records it, calls the script and closes.
 */
#include "test-support/raw_server.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "test-support/loopback_socket.hpp"

namespace test_support {

RawServer::RawServer(Script script) : script_(std::move(script)) {
  const LoopbackListener l = listen_on_loopback();
  listener_ = l.fd;
  port_ = l.port;
  thread_ = std::thread([this] { serve(); });
}

RawServer::~RawServer() {
  stopping_ = true;
  thread_.join();
  ::close(listener_);
}

std::string RawServer::url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

std::vector<std::string> RawServer::requests() const {
  const std::lock_guard lock(m_);
  return requests_;
}

void RawServer::serve() {
  for (std::size_t index = 0; !stopping_;) {
    pollfd p{listener_, POLLIN, 0};
    if (::poll(&p, 1, 50) <= 0) continue;
    const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    std::string head;
    char buf[4096];
    // Stops at the blank line, though a chunk may bring body bytes along. A client that closes
    // early still gets its partial head recorded and scripted.
    while (head.find("\r\n\r\n") == std::string::npos && !stopping_) {
      pollfd q{fd, POLLIN, 0};
      if (::poll(&q, 1, 50) <= 0) continue;
      const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) break;
      head.append(buf, static_cast<std::size_t>(n));
    }
    {
      const std::lock_guard lock(m_);
      requests_.push_back(head);
    }
    // The script runs on the server's thread; `index` is 0 for the first connection, 1 for the
    // next.
    const std::string answer = script_(index++, head);
    send_all(fd, answer.data(), answer.size());
    ::close(fd);
  }
}

}  // namespace test_support
