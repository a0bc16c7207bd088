/*
 * Starts programs with their three standard streams on pipes, and runs one of them to its end.
 * spawn_piped hands the caller the pid and the parent's pipe ends; run_command feeds the input and
 * collects both outputs in one poll loop, then lets wait_for_end reap the child and
 * check_child_end judge it. One deadline covers both the exchange and the wait.
 */
#include "test-support/command.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>

extern char** environ;

namespace test_support {

PipedProcess spawn_piped(const std::vector<std::string>& argv) {
  ::signal(SIGPIPE, SIG_IGN);
  int in[2], out[2], err[2];
  // Close-on-exec keeps the parent's ends out of the child. If the child inherited the write end
  // of its own standard input, it would never see that input end. The copies made by dup2 below do
  // not carry the flag.
  if (::pipe2(in, O_CLOEXEC) || ::pipe2(out, O_CLOEXEC) || ::pipe2(err, O_CLOEXEC))
    throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, in[0], 0);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  posix_spawn_file_actions_adddup2(&fa, err[1], 2);
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  // posix_spawnp finds the list's end by this null pointer. The other entries point into argv's
  // strings, which outlive the call.
  args.push_back(nullptr);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  // posix_spawnp returns the error number itself, so the message is made from rc and not from
  // errno.
  if (rc != 0) {
    ::close(in[1]);
    ::close(out[0]);
    ::close(err[0]);
    throw std::runtime_error(std::string("cannot start ") + argv[0] + ": " + std::strerror(rc));
  }
  return PipedProcess{pid, in[1], out[0], err[0]};
}

CommandResult run_command(const std::vector<std::string>& argv, const std::string& input, const ExpectedEnd& expected,
                          std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  const PipedProcess p = spawn_piped(argv);
  CommandResult result;
  std::size_t written = 0;
  int in_fd = p.in;
  // With nothing to send, the child gets its end of input at once.
  if (input.empty()) {
    ::close(in_fd);
    in_fd = -1;
  }
  bool out_open = true, err_open = true;
  char buf[65536];
  // Both outputs are polled together: reading one to its end first would leave the child stuck
  // once the other pipe is full.
  while (out_open || err_open || in_fd >= 0) {
    pollfd fds[3];
    int n = 0;
    if (out_open) fds[n++] = {p.out, POLLIN, 0};
    if (err_open) fds[n++] = {p.err, POLLIN, 0};
    if (in_fd >= 0) fds[n++] = {in_fd, POLLOUT, 0};
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;  // hung: it is killed below
    const int ready = ::poll(fds, n, static_cast<int>(left.count()));
    if (ready < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < n; ++i) {
      if (!fds[i].revents) continue;
      if (fds[i].fd == in_fd) {
        ssize_t w = ::write(in_fd, input.data() + written, input.size() - written);
        if (w > 0) written += static_cast<std::size_t>(w);
        // A failed write, such as to a child that ended without reading, stops the feeding but
        // does not fail the run; the child's end decides that.
        if (w < 0 || written == input.size()) {
          ::close(in_fd);
          in_fd = -1;
        }
        continue;
      }
      ssize_t r = ::read(fds[i].fd, buf, sizeof buf);
      if (r <= 0) {
        (fds[i].fd == p.out ? out_open : err_open) = false;
      } else {
        (fds[i].fd == p.out ? result.out : result.err).append(buf, static_cast<std::size_t>(r));
      }
    }
  }
  if (in_fd >= 0) ::close(in_fd);
  ::close(p.out);
  ::close(p.err);
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  // The time left may be negative after a hang, so it is raised to 0.
  result.end = wait_for_end(p.pid, std::max(left, std::chrono::milliseconds(0)));
  result.exit_code = result.end.shell_code();
  check_child_end(argv[0], result.end, expected, result.out, result.err);
  return result;
}

}  // namespace test_support
