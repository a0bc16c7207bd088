#include "ipc/frame_deadline.hpp"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string_view>

#include <fmt/format.h>

#include "logging/logging.hpp"

namespace orvane::ipc {

namespace {

using DeadlineClock = std::chrono::steady_clock;
constexpr std::string_view deadline_log_target = "orvane_launcher::ipc::tcp";

class FrameDeadlineSource final : public orvane_ipc::session::ByteSource {
 public:
  FrameDeadlineSource(platform::UniqueFd fd, std::string already_read, std::chrono::milliseconds limit)
      : fd_(std::move(fd)), already_read_(std::move(already_read)), limit_(limit) {}

  std::expected<std::size_t, std::string> read(char* into, std::size_t size) override {
    if (taken_ < already_read_.size()) {
      const std::size_t n = std::min(size, already_read_.size() - taken_);
      std::memcpy(into, already_read_.data() + taken_, n);
      taken_ += n;
      note(std::string_view(into, n));
      return n;
    }
    if (begun_) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(*begun_ + limit_ - DeadlineClock::now()).count();
      pollfd p{fd_.get(), POLLIN, 0};
      int ready;
      do ready = ::poll(&p, 1, static_cast<int>(std::max<std::int64_t>(left, 0)));
      while (ready < 0 && errno == EINTR);
      if (ready == 0) {
        LOG_WARN(deadline_log_target, "closing a peer: its frame stayed unfinished", {{"limit_ms", limit_.count()}});
        return std::unexpected(fmt::format("a frame stayed unfinished for {} ms", limit_.count()));
      }
    }
    for (;;) {
      const ssize_t n = ::read(fd_.get(), into, size);
      if (n >= 0) {
        note(std::string_view(into, static_cast<std::size_t>(n)));
        return static_cast<std::size_t>(n);
      }
      if (errno != EINTR) return std::unexpected(std::string(std::strerror(errno)));
    }
  }

 private:
  // A frame begins with the first byte after a line feed.
  void note(std::string_view bytes) {
    if (bytes.empty()) return;
    const std::size_t lf = bytes.rfind('\n');
    if (lf == bytes.size() - 1)
      begun_.reset();
    else if (lf != std::string_view::npos || !begun_)
      begun_ = DeadlineClock::now();
  }

  platform::UniqueFd fd_;
  std::string already_read_;
  std::size_t taken_ = 0;
  const std::chrono::milliseconds limit_;
  std::optional<DeadlineClock::time_point> begun_;
};

}  // namespace

std::unique_ptr<orvane_ipc::session::ByteSource> frame_deadline_source(platform::UniqueFd fd, std::string already_read,
                                                                       std::chrono::milliseconds limit) {
  return std::make_unique<FrameDeadlineSource>(std::move(fd), std::move(already_read), limit);
}

}  // namespace orvane::ipc
