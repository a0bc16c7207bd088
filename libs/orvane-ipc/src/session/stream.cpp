#include "orvane-ipc/session/stream.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <stdexcept>

namespace orvane_ipc::session {

StopSignal::StopSignal() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  if (!fd_) throw std::runtime_error(std::string("could not make the channels' stop signal: ") + std::strerror(errno));
}

void StopSignal::raise() {
  const std::uint64_t one = 1;
  // Never read: the counter stays readable for every later poll.
  while (::write(fd_.get(), &one, sizeof one) < 0 && errno == EINTR) {
  }
}

bool StopSignal::raised() const {
  pollfd p{fd_.get(), POLLIN, 0};
  return ::poll(&p, 1, 0) > 0;
}

namespace {

// Waits until `fd` is ready for `events` or `stop` is raised; false when
// it was the stop, or the wait failed (`error` then holds why).
bool wait_ready(int fd, short events, const StopSignal* stop, std::string& error) {
  pollfd p[2] = {{fd, events, 0}, {stop ? stop->fd() : -1, POLLIN, 0}};
  for (;;) {
    const int n = ::poll(p, stop ? 2 : 1, -1);
    if (n < 0) {
      if (errno == EINTR) continue;
      error = std::strerror(errno);
      return false;
    }
    // The peer's readiness (data, its hang-up, an error) is read by the call
    // that follows; the stop counts only when the peer has nothing.
    if (p[0].revents) return true;
    if (stop && p[1].revents) {
      error = std::string(stopping_text);
      return false;
    }
  }
}

class FdSource final : public ByteSource {
 public:
  FdSource(platform::UniqueFd fd, std::string already_read)
      : fd_(std::move(fd)), already_read_(std::move(already_read)) {}
  std::expected<std::size_t, std::string> read(char* into, std::size_t size) override {
    if (taken_ < already_read_.size()) {
      const std::size_t n = std::min(size, already_read_.size() - taken_);
      std::memcpy(into, already_read_.data() + taken_, n);
      taken_ += n;
      return n;
    }
    for (;;) {
      std::string error;
      if (stop_ && stop_->raised()) return std::unexpected(std::string(stopping_text));
      if (stop_ && !wait_ready(fd_.get(), POLLIN, stop_.get(), error)) return std::unexpected(std::move(error));
      const ssize_t n = ::read(fd_.get(), into, size);
      if (n >= 0) return static_cast<std::size_t>(n);
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        // The descriptor may share its flags with a non-blocking sink.
        if (!wait_ready(fd_.get(), POLLIN, stop_.get(), error)) return std::unexpected(std::move(error));
        continue;
      }
      if (errno != EINTR) return std::unexpected(std::string(std::strerror(errno)));
    }
  }
  void stop_on(std::shared_ptr<const StopSignal> stop) override { stop_ = std::move(stop); }

 private:
  platform::UniqueFd fd_;
  std::string already_read_;
  std::size_t taken_ = 0;
  std::shared_ptr<const StopSignal> stop_;
};

class FdSink final : public ByteSink {
 public:
  explicit FdSink(platform::UniqueFd fd) : fd_(std::move(fd)) {}
  std::expected<void, std::string> write_all(std::string_view bytes) override {
    while (!bytes.empty()) {
      const ssize_t n = ::write(fd_.get(), bytes.data(), bytes.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
          std::string error;
          if (!wait_ready(fd_.get(), POLLOUT, stop_.get(), error)) return std::unexpected(std::move(error));
          continue;
        }
        return std::unexpected(std::string(std::strerror(errno)));
      }
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
  }
  // A write then never blocks in the kernel: it waits in poll, where the
  // stop reaches it.
  void stop_on(std::shared_ptr<const StopSignal> stop) override {
    const int flags = ::fcntl(fd_.get(), F_GETFL);
    if (flags >= 0) ::fcntl(fd_.get(), F_SETFL, flags | O_NONBLOCK);
    stop_ = std::move(stop);
  }

 private:
  platform::UniqueFd fd_;
  std::shared_ptr<const StopSignal> stop_;
};

}  // namespace

std::unique_ptr<ByteSource> fd_source(platform::UniqueFd fd, std::string already_read) {
  return std::make_unique<FdSource>(std::move(fd), std::move(already_read));
}
std::unique_ptr<ByteSink> fd_sink(platform::UniqueFd fd) { return std::make_unique<FdSink>(std::move(fd)); }

}  // namespace orvane_ipc::session
