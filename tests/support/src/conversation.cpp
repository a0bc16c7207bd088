/*
 * Holds a line-by-line exchange with a running program: send writes a line, next_line waits for
 * the program's next one, and a thread collects standard error meanwhile. finish, kill and the
 * destructor all go through Impl::end, which reads the remaining output, reaps the program, joins
 * the thread and checks the end once. Standard output is read without a lock on the caller's
 * thread, while err is shared under err_mutex.
 */
#include "test-support/conversation.hpp"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <thread>

namespace test_support {

struct Conversation::Impl {
  std::string program;  // its name, for a failure's report
  pid_t pid = -1;
  int in = -1, out = -1;
  std::string pending;  // output read but not yet split into lines
  std::vector<std::string> lines;
  bool out_done = false;
  std::thread err_reader;  // standard error is drained apart so logging never blocks the program
  std::mutex err_mutex;
  std::string err;
  // Set once the program is reaped: the reader then stops at the end of its
  // input or soon after, even if a program it started still holds the pipe.
  std::atomic<bool> reaped = false;
  // Holds unless expect_end or kill replaces it. A change after end has run has no effect, because
  // the result is kept.
  ExpectedEnd expected = ExpectedEnd::exit(0);
  std::optional<CommandResult> result;  // once it ended

  // Setting in to -1 keeps a second call from closing a descriptor number that has since been
  // reused, and makes a later send write nothing.
  void close_input() {
    if (in >= 0) ::close(in);
    in = -1;
  }
  void read_errors(int fd) {
    std::optional<std::chrono::steady_clock::time_point> stop_at;
    char buf[65536];
    for (;;) {
      if (reaped && !stop_at) stop_at = std::chrono::steady_clock::now() + std::chrono::seconds(2);
      if (stop_at && std::chrono::steady_clock::now() >= *stop_at) break;
      pollfd p{fd, POLLIN, 0};
      // The short limit lets the loop notice reaped even when nothing arrives.
      const int ready = ::poll(&p, 1, 100);
      if (ready < 0 && errno != EINTR) break;
      if (ready <= 0) continue;
      const ssize_t r = ::read(fd, buf, sizeof buf);
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) break;
      std::lock_guard lock(err_mutex);
      err.append(buf, static_cast<std::size_t>(r));
    }
    ::close(fd);
  }
  // Reads what is left of its output, waits for its end, and checks it.
  CommandResult& end(std::chrono::steady_clock::time_point deadline, Conversation& self) {
    // finish followed by the destructor comes here twice. The kept result spares a second wait on
    // a reaped pid and a second failure report.
    if (result) return *result;
    // Reading comes before the wait, because a program blocked on a full output pipe could not
    // end. next_line stores each line in lines.
    while (self.next_line(deadline)) {
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    CommandResult r;
    r.end = wait_for_end(pid, std::max(left, std::chrono::milliseconds(0)));
    r.exit_code = r.end.shell_code();
    // Must be set before the join: otherwise the reader could wait for as long as another process
    // holds the pipe open.
    reaped = true;
    if (err_reader.joinable()) err_reader.join();
    // Puts the output back together. For "a\nb" lines holds "a" and pending holds "b", which is
    // added without a newline.
    for (const auto& l : lines) r.out += l + "\n";
    r.out += pending;
    {
      std::lock_guard lock(err_mutex);
      r.err = err;
    }
    check_child_end(program, r.end, expected, r.out, r.err);
    result = std::move(r);
    return *result;
  }
};

Conversation::Conversation(const std::vector<std::string>& argv) : impl_(std::make_unique<Impl>()) {
  const PipedProcess p = spawn_piped(argv);
  impl_->program = std::filesystem::path(argv.at(0)).filename().string();
  impl_->pid = p.pid;
  impl_->in = p.in;
  impl_->out = p.out;
  impl_->err_reader = std::thread([impl = impl_.get(), fd = p.err] { impl->read_errors(fd); });
}

Conversation::~Conversation() {
  // Closing the input first gives a program that reads until the end of its input the cue to
  // finish before the limit.
  impl_->close_input();
  impl_->end(std::chrono::steady_clock::now() + default_end_limit, *this);
  if (impl_->out >= 0) ::close(impl_->out);
}

void Conversation::expect_end(const ExpectedEnd& expected) { impl_->expected = expected; }

CommandResult Conversation::finish(std::chrono::milliseconds limit) {
  impl_->close_input();
  return impl_->end(std::chrono::steady_clock::now() + limit, *this);
}

CommandResult Conversation::kill() {
  // Once a result exists the pid has been given back and may belong to another process, so no
  // signal is sent.
  if (!impl_->result) {
    impl_->expected = ExpectedEnd::signal(SIGKILL);
    ::kill(impl_->pid, SIGKILL);
  }
  impl_->close_input();
  return impl_->end(std::chrono::steady_clock::now() + default_end_limit, *this);
}

void Conversation::send(const std::string& line) {
  const std::string text = line + "\n";
  std::size_t written = 0;
  // write may take only part of the text, so the rest is sent in further rounds. Any error but an
  // interruption ends the sending without a report.
  while (impl_->in >= 0 && written < text.size()) {
    const ssize_t w = ::write(impl_->in, text.data() + written, text.size() - written);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) break;
    written += static_cast<std::size_t>(w);
  }
}

std::optional<std::string> Conversation::next_line() {
  return next_line(std::chrono::steady_clock::now() + std::chrono::minutes(1));
}

std::optional<std::string> Conversation::next_line(std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    // One read can bring several lines, so those already in pending are handed out first, even
    // past the deadline or after the output's end.
    if (auto nl = impl_->pending.find('\n'); nl != std::string::npos) {
      std::string line = impl_->pending.substr(0, nl);
      impl_->pending.erase(0, nl + 1);
      impl_->lines.push_back(line);
      return line;
    }
    if (impl_->out_done) return std::nullopt;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd fd{impl_->out, POLLIN, 0};
    const int ready = left.count() > 0 ? ::poll(&fd, 1, static_cast<int>(left.count())) : 0;
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) {
      // A timeout counts as the end of the output too: later calls return nothing more and do not
      // read again.
      impl_->out_done = true;
      return std::nullopt;
    }
    char buf[65536];
    const ssize_t r = ::read(impl_->out, buf, sizeof buf);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) {
      impl_->out_done = true;
      continue;
    }
    impl_->pending.append(buf, static_cast<std::size_t>(r));
  }
}

bool Conversation::wait_for_error_text(std::string_view text) {
  // 3000 tries 20 ms apart make about a minute. The lock is released before each sleep so that the
  // reader can append in between.
  for (int i = 0; i < 3000; ++i) {
    {
      std::lock_guard lock(impl_->err_mutex);
      if (impl_->err.find(text) != std::string::npos) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

const std::vector<std::string>& Conversation::lines() const { return impl_->lines; }

}  // namespace test_support
