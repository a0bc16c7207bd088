#include "test-support/conversation.hpp"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <mutex>
#include <thread>

namespace test_support {

struct Conversation::Impl {
  pid_t pid = -1;
  int in = -1, out = -1;
  std::string pending;  // output read but not yet split into lines
  std::vector<std::string> lines;
  bool out_done = false;
  std::thread err_reader;  // standard error is drained apart so logging never blocks the program
  std::mutex err_mutex;
  std::string err;
  std::optional<int> exit_code;

  void close_input() {
    if (in >= 0) ::close(in);
    in = -1;
  }
  int wait() {
    if (exit_code) return *exit_code;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return *exit_code;
  }
};

Conversation::Conversation(const std::vector<std::string>& argv) : impl_(std::make_unique<Impl>()) {
  const PipedProcess p = spawn_piped(argv);
  impl_->pid = p.pid;
  impl_->in = p.in;
  impl_->out = p.out;
  impl_->err_reader = std::thread([impl = impl_.get(), fd = p.err] {
    char buf[65536];
    for (;;) {
      const ssize_t r = ::read(fd, buf, sizeof buf);
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) break;
      std::lock_guard lock(impl->err_mutex);
      impl->err.append(buf, static_cast<std::size_t>(r));
    }
    ::close(fd);
  });
}

Conversation::~Conversation() {
  impl_->close_input();
  if (!impl_->exit_code) {
    ::kill(impl_->pid, SIGKILL);
    impl_->wait();
  }
  if (impl_->out >= 0) ::close(impl_->out);
  if (impl_->err_reader.joinable()) impl_->err_reader.join();
}

void Conversation::send(const std::string& line) {
  const std::string text = line + "\n";
  std::size_t written = 0;
  while (impl_->in >= 0 && written < text.size()) {
    const ssize_t w = ::write(impl_->in, text.data() + written, text.size() - written);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) break;
    written += static_cast<std::size_t>(w);
  }
}

std::optional<std::string> Conversation::next_line() {
  for (;;) {
    if (auto nl = impl_->pending.find('\n'); nl != std::string::npos) {
      std::string line = impl_->pending.substr(0, nl);
      impl_->pending.erase(0, nl + 1);
      impl_->lines.push_back(line);
      return line;
    }
    if (impl_->out_done) return std::nullopt;
    pollfd fd{impl_->out, POLLIN, 0};
    const int ready = ::poll(&fd, 1, 60'000);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) {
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
  for (int i = 0; i < 3000; ++i) {
    {
      std::lock_guard lock(impl_->err_mutex);
      if (impl_->err.find(text) != std::string::npos) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

CommandResult Conversation::finish() {
  impl_->close_input();
  while (next_line()) {
  }
  CommandResult result;
  result.exit_code = impl_->wait();
  if (impl_->err_reader.joinable()) impl_->err_reader.join();
  for (const auto& l : impl_->lines) result.out += l + "\n";
  result.out += impl_->pending;
  std::lock_guard lock(impl_->err_mutex);
  result.err = impl_->err;
  return result;
}

const std::vector<std::string>& Conversation::lines() const { return impl_->lines; }

}  // namespace test_support
