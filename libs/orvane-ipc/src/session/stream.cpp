#include "orvane-ipc/session/stream.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace orvane_ipc::session {

namespace {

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
      const ssize_t n = ::read(fd_.get(), into, size);
      if (n >= 0) return static_cast<std::size_t>(n);
      if (errno != EINTR) return std::unexpected(std::string(std::strerror(errno)));
    }
  }

 private:
  platform::UniqueFd fd_;
  std::string already_read_;
  std::size_t taken_ = 0;
};

class FdSink final : public ByteSink {
 public:
  explicit FdSink(platform::UniqueFd fd) : fd_(std::move(fd)) {}
  std::expected<void, std::string> write_all(std::string_view bytes) override {
    while (!bytes.empty()) {
      const ssize_t n = ::write(fd_.get(), bytes.data(), bytes.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        return std::unexpected(std::string(std::strerror(errno)));
      }
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
  }

 private:
  platform::UniqueFd fd_;
};

}  // namespace

std::unique_ptr<ByteSource> fd_source(platform::UniqueFd fd, std::string already_read) {
  return std::make_unique<FdSource>(std::move(fd), std::move(already_read));
}
std::unique_ptr<ByteSink> fd_sink(platform::UniqueFd fd) { return std::make_unique<FdSink>(std::move(fd)); }

}  // namespace orvane_ipc::session
