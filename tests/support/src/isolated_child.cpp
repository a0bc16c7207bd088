/*
 * Runs a test body in a forked child, either in private namespaces or as another user, and brings
 * its text back through a pipe. The child writes the text and leaves with _exit. The parent reads
 * to the end of the pipe before it reaps, because a child with more text than the pipe holds would
 * otherwise block forever.
 */
#include "test-support/isolated_child.hpp"

#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>

namespace test_support {

namespace {

// First byte of a text that gives a reason to skip. The parent strips it and returns the rest as
// the outcome's first member, so a body's own text must not begin with it.
constexpr char skip_mark = '\x01';

void write_all(int fd, const std::string& text) {
  const char* p = text.data();
  std::size_t n = text.size();
  while (n > 0) {
    const ssize_t w = ::write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;
    p += w;
    n -= static_cast<std::size_t>(w);
  }
}

// The end comes only when every copy of the write end is closed, so the parent closes its own
// before calling this.
std::string read_all(int fd) {
  std::string out;
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

// An exception must not escape in the child: it would unwind into the forked copy of the caller's
// stack. It becomes the result text instead.
std::string run_body(const std::function<std::string()>& body) {
  try {
    return body();
  } catch (const std::exception& e) {
    return std::string("the body threw: ") + e.what();
  } catch (...) {
    return "the body threw";
  }
}

std::string errno_text(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

// In the namespaces already entered: the private mounts, then the body.
[[noreturn]] void finish_in_namespaces(int out, bool own_proc, const std::function<std::string()>& body) {
  // Propagation is turned off first, or the mount on /tmp could show up outside. A new pid
  // namespace needs its own /proc, since the old one still lists the outer processes.
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
      ::mount("tmpfs", "/tmp", "tmpfs", MS_NOSUID | MS_NODEV, "mode=1777") != 0 ||
      (own_proc && ::mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) != 0)) {
    write_all(out, std::string(1, skip_mark) + errno_text("mount"));
    ::_exit(0);
  }
  write_all(out, run_body(body));
  ::_exit(0);
}

int wait_status(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

}  // namespace

IsolatedOutcome in_isolated_child(Isolation isolation, const std::function<std::string()>& body) {
  if (::geteuid() != 0) return {"needs root to make private namespaces and to run as other users", {}};
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return {std::nullopt, errno_text("pipe")};
  const pid_t child = ::fork();
  if (child < 0) return {std::nullopt, errno_text("fork")};
  if (child == 0) {
    ::close(pipe_fds[0]);
    const int out = pipe_fds[1];
    const bool pids = isolation == Isolation::private_pid_and_tmp;
    // CLONE_NEWPID applies to children forked later, not to the caller, hence the second fork
    // below.
    if (::unshare(CLONE_NEWNS | (pids ? CLONE_NEWPID : 0)) != 0) {
      write_all(out, std::string(1, skip_mark) + errno_text("unshare"));
      ::_exit(0);
    }
    if (!pids) finish_in_namespaces(out, false, body);
    // The first process of the new pid namespace runs the body; when it
    // ends, everything it started in there ends too.
    const pid_t first = ::fork();
    if (first < 0) {
      write_all(out, errno_text("fork"));
      ::_exit(0);
    }
    if (first == 0) finish_in_namespaces(out, true, body);
    // Death by a signal is passed on as exit code 128, which the parent reports as the raw wait
    // status 32768 (128 * 256).
    const int status = wait_status(first);
    ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128);
  }
  ::close(pipe_fds[1]);
  std::string text = read_all(pipe_fds[0]);
  ::close(pipe_fds[0]);
  const int status = wait_status(child);
  if (!text.empty() && text[0] == skip_mark) return {text.substr(1), {}};
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return {std::nullopt, text + " (the isolated child ended with status " + std::to_string(status) + ")"};
  return {std::nullopt, std::move(text)};
}

UserChild::UserChild(uid_t uid, std::function<std::string()> body) {
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return;
  pid_ = ::fork();
  if (pid_ < 0) {
    ::close(pipe_fds[0]);
    ::close(pipe_fds[1]);
    return;
  }
  if (pid_ == 0) {
    ::close(pipe_fds[0]);
    // The groups go before the user id: once the process is no longer root it may not change them.
    if (::setgroups(0, nullptr) != 0 || ::setresgid(uid, uid, uid) != 0 || ::setresuid(uid, uid, uid) != 0) {
      write_all(pipe_fds[1], errno_text("as_user: cannot become the user"));
      ::_exit(0);
    }
    write_all(pipe_fds[1], run_body(body));
    ::_exit(0);
  }
  ::close(pipe_fds[1]);
  out_ = pipe_fds[0];
}

std::string UserChild::wait() {
  if (pid_ < 0) return "as_user: cannot fork";
  std::string text = read_all(out_);
  ::close(out_);
  out_ = -1;
  const int status = wait_status(pid_);
  pid_ = -1;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    text += " (the user's child ended with status " + std::to_string(status) + ")";
  return text;
}

UserChild::~UserChild() {
  // Reaps a child nobody waited for, which blocks until its body has ended.
  if (pid_ > 0) (void)wait();
}

std::string as_user(uid_t uid, const std::function<std::string()>& body) { return UserChild(uid, body).wait(); }

}  // namespace test_support
