/*
 * Hands a session-channel peer's bytes to its reader while timing the frame in progress. Bytes
 * read before this source took over go out first; after that each read waits in poll for the peer,
 * the stop signal or the frame's deadline. Every chunk passes through the same bookkeeping, which
 * starts or clears the frame's clock and mirrors it into the shared progress object.
 */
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
  FrameDeadlineSource(platform::UniqueFd fd, std::string already_read, std::chrono::milliseconds limit,
                      std::shared_ptr<FrameProgress> progress)
      : fd_(std::move(fd)), already_read_(std::move(already_read)), limit_(limit), progress_(std::move(progress)) {}

  std::expected<std::size_t, std::string> read(char* into, std::size_t size) override {
    // These bytes are noted like fresh ones, so half a frame left over from the first read starts
    // its deadline here too.
    if (taken_ < already_read_.size()) {
      const std::size_t n = std::min(size, already_read_.size() - taken_);
      std::memcpy(into, already_read_.data() + taken_, n);
      taken_ += n;
      note(std::string_view(into, n));
      return n;
    }
    for (;;) {
      if (stop_ && stop_->raised()) return std::unexpected(std::string(orvane_ipc::session::stopping_text));
      // Waits in poll, never in read: the descriptor may be non-blocking (it
      // shares its flags with the client's writer), a stop must reach the
      // wait, and an unfinished frame has its deadline.
      int wait_ms = -1;
      // Between frames the wait has no limit. With a limit of 5000 ms and a frame begun 1200 ms
      // ago it is 3800 ms; rounding up keeps a last fraction of a millisecond from ending it
      // early, and a deadline already past gives 0, which still picks up bytes that are there.
      if (begun_)
        wait_ms = static_cast<int>(std::max<std::int64_t>(
            std::chrono::ceil<std::chrono::milliseconds>(*begun_ + limit_ - DeadlineClock::now()).count(), 0));
      pollfd p[2] = {{fd_.get(), POLLIN, 0}, {stop_ ? stop_->fd() : -1, POLLIN, 0}};
      const int ready = ::poll(p, stop_ ? 2 : 1, wait_ms);
      if (ready < 0) {
        // The next turn works the wait out anew from begun_, so signals do not lengthen the
        // deadline.
        if (errno == EINTR) continue;
        return std::unexpected(std::string(std::strerror(errno)));
      }
      if (ready == 0) {
        LOG_WARN(deadline_log_target, "closing a peer: its frame stayed unfinished", {{"limit_ms", limit_.count()}});
        return std::unexpected(fmt::format("a frame stayed unfinished for {} ms", limit_.count()));
      }
      // The peer's readiness (data, its hang-up) is read first; the stop
      // counts only when the peer has nothing.
      if (p[0].revents == 0) return std::unexpected(std::string(orvane_ipc::session::stopping_text));
      const ssize_t n = ::read(fd_.get(), into, size);
      // Zero is the peer's end of stream and is returned as such; note ignores it.
      if (n >= 0) {
        note(std::string_view(into, static_cast<std::size_t>(n)));
        return static_cast<std::size_t>(n);
      }
      if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)
        return std::unexpected(std::string(std::strerror(errno)));
    }
  }

  void stop_on(std::shared_ptr<const orvane_ipc::session::StopSignal> stop) override { stop_ = std::move(stop); }

 private:
  // A frame begins with the first byte after a line feed.
  void note(std::string_view bytes) {
    if (bytes.empty()) return;
    // Only the last line feed matters: after "a\nb" the frame "b" begins now, after "a\n" none is
    // open. A chunk without one leaves a running clock alone, so trickled bytes win no time.
    const std::size_t lf = bytes.rfind('\n');
    if (lf == bytes.size() - 1)
      begun_.reset();
    else if (lf != std::string_view::npos || !begun_)
      begun_ = DeadlineClock::now();
    if (!progress_) return;
    if (begun_)
      progress_->begin(*begun_);
    else
      progress_->end();
  }

  platform::UniqueFd fd_;
  std::string already_read_;
  std::size_t taken_ = 0;
  const std::chrono::milliseconds limit_;
  std::optional<DeadlineClock::time_point> begun_;
  std::shared_ptr<FrameProgress> progress_;
  std::shared_ptr<const orvane_ipc::session::StopSignal> stop_;
};

}  // namespace

std::unique_ptr<orvane_ipc::session::ByteSource> frame_deadline_source(platform::UniqueFd fd, std::string already_read,
                                                                       std::chrono::milliseconds limit,
                                                                       std::shared_ptr<FrameProgress> progress) {
  return std::make_unique<FrameDeadlineSource>(std::move(fd), std::move(already_read), limit, std::move(progress));
}

}  // namespace orvane::ipc
