// Descriptors closed in the background, off the file task that replaced them.

#include "update/close_later.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include <gtest/gtest.h>

#include "platform/unique_fd.hpp"

namespace {

using kdist_core::update::close_later;
using platform::UniqueFd;

// A connected TCP pair on loopback whose sending side lingers on close:
// with its peer not reading and its buffers full, close() blocks until the
// peer goes or the linger time ends, as the last close of a replaced file
// blocks while the disk frees its blocks.
struct LingeringSocket {
  UniqueFd sender, receiver;
};

LingeringSocket lingering_socket() {
  UniqueFd listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  EXPECT_EQ(::bind(listener.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  EXPECT_EQ(::listen(listener.get(), 1), 0);
  EXPECT_EQ(::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&addr), &len), 0);
  LingeringSocket s;
  s.sender = UniqueFd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  const int small = 4096;
  ::setsockopt(s.sender.get(), SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
  EXPECT_EQ(::connect(s.sender.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  s.receiver = UniqueFd(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
  ::setsockopt(s.receiver.get(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  const linger lg{1, 30};
  EXPECT_EQ(::setsockopt(s.sender.get(), SOL_SOCKET, SO_LINGER, &lg, sizeof lg), 0);
  // Fill both buffers, so that the close has data it cannot deliver.
  ::fcntl(s.sender.get(), F_SETFL, O_NONBLOCK);
  std::array<char, 4096> bytes{};
  while (::send(s.sender.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL) > 0) {
  }
  EXPECT_EQ(errno, EAGAIN);
  ::fcntl(s.sender.get(), F_SETFL, 0);
  return s;
}

// Whether the write end of `read_end`'s pipe is closed within the wait.
bool closed_within(int read_end, int ms) {
  pollfd p{read_end, POLLIN, 0};
  if (::poll(&p, 1, ms) != 1) return false;
  char c;
  return ::read(read_end, &c, 1) == 0;
}

// One close that blocks (a replaced file freed on a slow disk) does not
// hold back the closes handed over after it.
TEST(CloseLater, ABlockedCloseDoesNotHoldBackTheNext) {
  auto blocked = lingering_socket();
  close_later(std::move(blocked.sender));
  std::array<int, 2> pipe{};
  ASSERT_EQ(::pipe2(pipe.data(), O_CLOEXEC), 0);
  UniqueFd read_end(pipe[0]);
  close_later(UniqueFd(pipe[1]));
  EXPECT_TRUE(closed_within(read_end.get(), 10'000));
  blocked.receiver.reset();  // the lingering close ends with its peer
}

}  // namespace
