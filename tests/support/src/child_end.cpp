/*
 * Turns a child process's wait status into a verdict for a test. wait_for_end reaps the child, or
 * kills it at a limit, and check_child_end compares the resulting ChildEnd with an ExpectedEnd and
 * searches both output streams for sanitizer reports. OutputDrain reads a child's two pipes on a
 * thread of its own, so that a full pipe does not block the child while the caller waits for it.
 * Call its finish after the child is reaped, since that call starts a two-second cut-off for the
 * reading.
 */
#include "test-support/child_end.hpp"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <optional>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace test_support {

// Writes one of the two fields: exit(3) sets code to 3, while a death by SIGKILL sets signal to 9.
ChildEnd ChildEnd::from_wait_status(int status) {
  ChildEnd end;
  if (WIFSIGNALED(status))
    end.signal = WTERMSIG(status);
  else
    end.code = WEXITSTATUS(status);
  return end;
}

std::string ChildEnd::describe() const {
  std::string text = signal ? fmt::format("signal {} ({})", signal, ::strsignal(signal)) : fmt::format("exit {}", code);
  if (timed_out) text += ", killed after it did not end in time";
  return text;
}

ExpectedEnd ExpectedEnd::exit(int code) { return {Kind::exit, code}; }
ExpectedEnd ExpectedEnd::signal(int signal) { return {Kind::signal, signal}; }
ExpectedEnd ExpectedEnd::any() { return {Kind::any, 0}; }

// A timed-out child is refused before the kind is looked at. Otherwise the SIGKILL that
// wait_for_end sends would satisfy ExpectedEnd::signal(SIGKILL), and a hang would pass under
// any().
bool ExpectedEnd::accepts(const ChildEnd& end) const {
  if (end.timed_out) return false;
  switch (kind_) {
    case Kind::exit: return end.signal == 0 && end.code == value_;
    case Kind::signal: return end.signal == value_;
    case Kind::any: return true;
  }
  return false;
}

std::string ExpectedEnd::describe() const {
  switch (kind_) {
    case Kind::exit: return fmt::format("exit {}", value_);
    case Kind::signal: return fmt::format("signal {}", value_);
    case Kind::any: return "any end";
  }
  return {};
}

namespace {

bool is_sanitizer_line(std::string_view line) {
  static constexpr std::array<std::string_view, 6> marks = {
      "ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "WARNING: ThreadSanitizer",
      "ERROR: ThreadSanitizer",  "runtime error:",       "ERROR: UndefinedBehaviorSanitizer"};
  for (auto mark : marks)
    if (line.find(mark) != std::string_view::npos) return true;
  // Both words must stand in this order on one line, so a program's own "SUMMARY: " line does not
  // count as a report.
  const auto summary = line.find("SUMMARY: ");
  return summary != std::string_view::npos && line.find("Sanitizer", summary) != std::string_view::npos;
}

// The last `max` characters of `text`, from a line's start.
std::string_view tail(std::string_view text, std::size_t max) {
  if (text.size() <= max) return text;
  text.remove_prefix(text.size() - max);
  // The cut may land inside a line, so what is left of that line goes too. Without a newline in
  // the window the text stays as cut.
  if (auto nl = text.find('\n'); nl != std::string_view::npos) text.remove_prefix(nl + 1);
  return text;
}

// The report from its first line on, cut to a readable length.
std::string_view report_from(std::string_view text, std::string_view first_line, std::size_t max) {
  const auto at = text.find(first_line);
  if (at == std::string_view::npos) return {};
  return text.substr(at, max);
}

}  // namespace

std::vector<std::string> sanitizer_lines(std::string_view text) {
  std::vector<std::string> out;
  while (!text.empty()) {
    const auto nl = text.find('\n');
    const auto line = text.substr(0, nl);
    if (is_sanitizer_line(line)) out.emplace_back(line);
    // The last line may lack its newline. Without this break nl + 1 would wrap to 0, nothing would
    // be removed and the loop would not end.
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return out;
}

bool check_child_end(std::string_view program, const ChildEnd& end, const ExpectedEnd& expected, std::string_view out,
                     std::string_view err) {
  bool held = true;
  auto reports = sanitizer_lines(err);
  for (auto& line : sanitizer_lines(out)) reports.push_back(std::move(line));
  if (!reports.empty()) {
    held = false;
    std::string lines;
    for (const auto& l : reports) lines += "  " + l + "\n";
    // Reports from standard error were put first, so the first one is looked for there; standard
    // output is used only when it is not found.
    const auto from = report_from(err, reports.front(), 6000);
    ADD_FAILURE() << program << " ended with " << end.describe() << " and reported a fault:\n"
                  << lines << "The report:\n"
                  << (from.empty() ? report_from(out, reports.front(), 6000) : from);
  }
  // ADD_FAILURE does not leave the function, so the end is checked after a sanitizer report as
  // well, and one call can record both failures.
  if (!expected.accepts(end)) {
    held = false;
    ADD_FAILURE() << program << " ended with " << end.describe() << ", the test expected " << expected.describe()
                  << ". The end of its standard error:\n"
                  << tail(err, 4000);
  }
  return held;
}

ChildEnd wait_for_end(pid_t pid, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  auto pause = std::chrono::milliseconds(1);
  for (;;) {
    int status = 0;
    const pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid) return ChildEnd::from_wait_status(status);
    if (r < 0 && errno != EINTR) return ChildEnd{};  // not ours to reap: nothing to tell
    // The deadline is tested after waitpid, so even a limit of 0 still collects a child that has
    // already ended instead of killing it.
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(pause);
    // The pause doubles from 1 ms up to 50 ms (1, 2, 4 ... 32, 50), so a short run is noticed
    // quickly and a long one costs little.
    pause = std::min(pause * 2, std::chrono::milliseconds(50));
  }
  ::kill(pid, SIGKILL);
  int status = 0;
  // SIGKILL cannot be caught, so this wait may block. It also reaps the child, which would
  // otherwise stay a zombie.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  ChildEnd end = ChildEnd::from_wait_status(status);
  end.timed_out = true;
  return end;
}

// text is written by the reader alone and read by finish after the join, so it needs no lock.
// reaped is what the two threads share while the reader runs, hence the atomic.
struct OutputDrain::Impl {
  int fds[2];
  std::string text[2];
  std::atomic<bool> reaped = false;
  std::thread reader;

  void run() {
    std::optional<std::chrono::steady_clock::time_point> stop_at;
    char buf[65536];
    for (;;) {
      pollfd p[2];
      int n = 0;
      int which[2];
      for (int i = 0; i < 2; ++i)
        if (fds[i] >= 0) {
          // Only open descriptors enter p, and which leads from a slot back to its stream: once
          // standard output is closed, p[0] is standard error and which[0] is 1.
          p[n] = {fds[i], POLLIN, 0};
          which[n++] = i;
        }
      if (n == 0) break;
      // A process the child started may still hold a pipe open, so its end may never come. The two
      // seconds count from the first pass that sees reaped.
      if (reaped && !stop_at) stop_at = std::chrono::steady_clock::now() + std::chrono::seconds(2);
      if (stop_at && std::chrono::steady_clock::now() >= *stop_at) break;
      // The 100 ms limit brings the loop back to look at reaped even when both pipes are silent.
      const int ready = ::poll(p, static_cast<nfds_t>(n), 100);
      if (ready < 0 && errno != EINTR) break;
      for (int k = 0; ready > 0 && k < n; ++k) {
        // A hang-up sets revents too, so a closed pipe is read here, gives 0 and is then closed
        // below.
        if (!p[k].revents) continue;
        const ssize_t r = ::read(p[k].fd, buf, sizeof buf);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) {
          ::close(fds[which[k]]);
          fds[which[k]] = -1;
        } else {
          text[which[k]].append(buf, static_cast<std::size_t>(r));
        }
      }
    }
    for (int& fd : fds)
      if (fd >= 0) ::close(fd), fd = -1;
  }
};

OutputDrain::OutputDrain(int out, int err) : impl_(std::make_unique<Impl>()) {
  // The descriptors must be in place before the thread starts, as run reads them without a lock.
  // From then on run is the one that closes them.
  impl_->fds[0] = out;
  impl_->fds[1] = err;
  impl_->reader = std::thread([impl = impl_.get()] { impl->run(); });
}

OutputDrain::~OutputDrain() { finish(); }

OutputDrain::Output OutputDrain::finish() {
  impl_->reaped = true;
  // After an explicit finish the thread is no longer joinable, so the destructor's own call passes
  // over the join.
  if (impl_->reader.joinable()) impl_->reader.join();
  return {impl_->text[0], impl_->text[1]};
}

}  // namespace test_support
