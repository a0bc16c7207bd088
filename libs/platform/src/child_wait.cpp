#include "child_wait.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <list>
#include <mutex>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "platform/process.hpp"
#include "platform/unique_fd.hpp"

namespace platform {

namespace {

// How often a wait without a process descriptor looks again.
constexpr int fallback_poll_ms = 200;

std::optional<ExitStatus> reaped(pid_t pid, int options, std::string& failure) {
  int status = 0;
  for (;;) {
    const pid_t r = ::waitpid(pid, &status, options);
    if (r == pid) break;
    if (r == 0) return std::nullopt;  // still running
    if (r < 0 && errno == EINTR) continue;
    failure = fmt::format("waiting for process {} failed: {}", pid, std::strerror(errno));
    return std::nullopt;
  }
  ExitStatus out;
  if (WIFEXITED(status)) out.code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) out.signal = WTERMSIG(status);
  return out;
}

}  // namespace

std::optional<std::expected<ExitStatus, std::string>> wait_for_exit(pid_t pid, const std::stop_token& stop) {
  UniqueFd woken(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!woken) return std::unexpected(fmt::format("waiting for process {} failed: {}", pid, std::strerror(errno)));
  const std::stop_callback wake(stop, [fd = woken.get()] {
    const std::uint64_t one = 1;
    (void)!::write(fd, &one, sizeof one);
  });
  // The process's descriptor turns readable at its exit, so the wait sleeps
  // in poll beside the stop; without one (an old kernel) it looks again now
  // and then.
  UniqueFd child(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
  for (;;) {
    pollfd fds[2] = {{woken.get(), POLLIN, 0}, {child.get(), POLLIN, 0}};
    const int n = ::poll(fds, child ? 2 : 1, child ? -1 : fallback_poll_ms);
    if (n < 0 && errno != EINTR)
      return std::unexpected(fmt::format("waiting for process {} failed: {}", pid, std::strerror(errno)));
    if (stop.stop_requested()) return std::nullopt;
    if (child && (n <= 0 || fds[1].revents == 0)) continue;
    std::string failure;
    // With the descriptor readable the child has ended, and the reap returns at once.
    if (auto status = reaped(pid, child ? 0 : WNOHANG, failure)) return *status;
    if (!failure.empty()) return std::unexpected(std::move(failure));
  }
}

namespace detail {

namespace {

class Reaper {
 public:
  static Reaper& shared() {
    // Never destroyed: a spawn may come after the exit stopped it.
    static Reaper* reaper = [] {
      auto* r = new Reaper();
      // Only in the process that started the threads: a forked child that
      // exits has none of them.
      std::atexit([] {
        if (::getpid() == Reaper::shared().owner_) Reaper::shared().stop();
      });
      return r;
    }();
    return *reaper;
  }

  void add(pid_t pid) {
    std::vector<std::jthread> done;
    std::lock_guard lock(m_);
    if (stopped_) return;  // the process is ending: init takes the child
    reap_locked(done);
    auto it = waits_.emplace(waits_.end());
    try {
      // The thread takes this lock before it hands its own handle over.
      *it = std::jthread([this, it, pid](const std::stop_token& stop) {
        (void)wait_for_exit(pid, stop);
        std::lock_guard ended(m_);
        ended_.push_back(std::move(*it));
        waits_.erase(it);
        waits_ended_.notify_all();
      });
    } catch (const std::system_error&) {
      waits_.erase(it);  // not reaped: a zombie until this process ends
    }
  }

  void stop() {
    std::vector<std::jthread> all;
    std::unique_lock lock(m_);
    stopped_ = true;
    for (auto& t : waits_) t.request_stop();
    waits_ended_.wait(lock, [this] { return waits_.empty(); });
    reap_locked(all);
    lock.unlock();
    all.clear();  // joins
  }

 private:
  Reaper() = default;

  void reap_locked(std::vector<std::jthread>& out) {
    for (auto& t : ended_) out.push_back(std::move(t));
    ended_.clear();
  }

  const pid_t owner_ = ::getpid();
  std::mutex m_;
  std::condition_variable waits_ended_;
  std::list<std::jthread> waits_;
  std::vector<std::jthread> ended_;
  bool stopped_ = false;
};

}  // namespace

void reap_in_background(pid_t pid) { Reaper::shared().add(pid); }

}  // namespace detail

}  // namespace platform
