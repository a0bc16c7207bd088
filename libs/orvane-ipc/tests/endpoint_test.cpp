// Who is at the other end of a session-channel connection, when the
// connection is handed on to another process and its first owner's pid is
// taken by someone else. Runs in a pid namespace of its own, where the test
// can have a pid reused on purpose.
#include "orvane-ipc/endpoint.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <fstream>
#include <span>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "platform/unique_fd.hpp"
#include "test-support/isolated_child.hpp"

namespace {

namespace endpoint = orvane_ipc::endpoint;
using platform::UniqueFd;

// Sends one descriptor over a UNIX socket.
bool send_fd(int over, int fd) {
  char byte = 0;
  iovec io{&byte, 1};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  msghdr msg{};
  msg.msg_iov = &io;
  msg.msg_iovlen = 1;
  msg.msg_control = control;
  msg.msg_controllen = sizeof control;
  cmsghdr* c = CMSG_FIRSTHDR(&msg);
  c->cmsg_level = SOL_SOCKET;
  c->cmsg_type = SCM_RIGHTS;
  c->cmsg_len = CMSG_LEN(sizeof(int));
  std::memcpy(CMSG_DATA(c), &fd, sizeof fd);
  return ::sendmsg(over, &msg, 0) == 1;
}

int receive_fd(int over) {
  char byte = 0;
  iovec io{&byte, 1};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  msghdr msg{};
  msg.msg_iov = &io;
  msg.msg_iovlen = 1;
  msg.msg_control = control;
  msg.msg_controllen = sizeof control;
  if (::recvmsg(over, &msg, 0) != 1) return -1;
  cmsghdr* c = CMSG_FIRSTHDR(&msg);
  if (!c || c->cmsg_type != SCM_RIGHTS) return -1;
  int fd = -1;
  std::memcpy(&fd, CMSG_DATA(c), sizeof fd);
  return fd;
}

char wait_byte(int fd) {
  char c = 0;
  return ::read(fd, &c, 1) == 1 ? c : '\0';
}

// A forked process running `body`; it ends when `body` returns.
pid_t fork_running(const std::function<void()>& body) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    body();
    ::_exit(0);
  }
  return pid;
}

TEST(EndpointIdentity, AConnectionHandedOnIsNeverTakenForTheProcessThatReusedItsOwnersPid) {
  auto outcome = test_support::in_isolated_child(test_support::Isolation::private_pid_and_tmp, [] {
    // The launcher's side: a loopback listener.
    UniqueFd listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (::bind(listener.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listener.get(), 4) != 0 ||
        ::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&addr), &len) != 0)
      return std::string("cannot listen");

    int pass[2], status[2], go[2], hold[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, pass) != 0 || ::pipe(status) != 0 || ::pipe(go) != 0 || ::pipe(hold) != 0)
      return std::string("cannot make pipes");

    // The holder: receives the connection and keeps it until told to end.
    const pid_t holder = fork_running([&] {
      const int fd = receive_fd(pass[1]);
      (void)!::write(status[1], fd >= 0 ? "h" : "x", 1);
      ::close(hold[1]);
      (void)wait_byte(hold[0]);
    });
    // The first owner: connects, waits, hands the connection on and exits.
    const pid_t first_owner = fork_running([&] {
      UniqueFd s(::socket(AF_INET, SOCK_STREAM, 0));
      if (::connect(s.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return;
      (void)!::write(status[1], "c", 1);
      (void)wait_byte(go[0]);
      (void)send_fd(pass[0], s.get());
    });
    UniqueFd accepted(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (!accepted || wait_byte(status[0]) != 'c') return std::string("the first owner did not connect");

    // The owner is looked up while the first owner still holds the socket...
    const int fd = accepted.get();
    auto owners = endpoint::peer_pids(std::span(&fd, 1));
    if (!owners[0] || owners[0]->pid != static_cast<std::uint32_t>(first_owner))
      return fmt::format("the first owner {} was not found: {}", first_owner,
                         owners[0] ? std::to_string(owners[0]->pid) : owners[0].error());

    // ...then it hands the socket on and exits, and another process takes its pid.
    (void)!::write(go[1], "g", 1);
    if (wait_byte(status[0]) != 'h') return std::string("the holder did not receive the connection");
    int exited = 0;
    ::waitpid(first_owner, &exited, 0);
    std::ofstream("/proc/sys/kernel/ns_last_pid") << first_owner - 1;
    int stay[2];
    if (::pipe(stay) != 0) return std::string("pipe");
    const pid_t reuser = fork_running([&] {
      ::close(stay[1]);
      (void)wait_byte(stay[0]);
    });
    ::close(stay[0]);
    if (reuser != first_owner) return fmt::format("the pid was not reused ({} then {})", first_owner, reuser);

    std::string failures;
    auto identified = endpoint::identify_owner(*owners[0]);
    if (identified)
      failures += fmt::format("the handed-on connection was identified as process {} started at {}; ", identified->pid,
                              identified->started_at);
    else if (identified.error() != fmt::format("process {} no longer holds the connection", first_owner))
      failures += identified.error() + "; ";

    // Looked up afresh, the connection belongs to its holder.
    auto again = endpoint::peer_pids(std::span(&fd, 1));
    if (!again[0] || again[0]->pid != static_cast<std::uint32_t>(holder))
      failures += "a fresh look-up does not find the holder; ";
    else if (auto held = endpoint::identify_owner(*again[0]); !held || held->pid != static_cast<std::uint32_t>(holder))
      failures += "the holder is not identified; ";

    ::close(stay[1]);
    ::close(hold[1]);
    ::kill(holder, SIGKILL);
    ::waitpid(reuser, nullptr, 0);
    ::waitpid(holder, nullptr, 0);
    return failures;
  });
  if (outcome.skipped) GTEST_SKIP() << *outcome.skipped;
  EXPECT_EQ(outcome.failure, "");
}

}  // namespace
