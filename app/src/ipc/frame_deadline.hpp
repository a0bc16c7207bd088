#pragma once
// The reading end of a session-channel peer: a frame that has begun must
// end (its line feed arrive) within a deadline, at any point of the
// connection's life, so a peer cannot hold its slot with half a line. The
// read then fails and the frame pump ends the connection. Until then the
// frame's progress says since when it has waited, so admission can hand
// the slot of a stalled frame to a newcomer sooner.
//
//   auto progress = std::make_shared<FrameProgress>();
//   session::pump_frames(sessions, client, frame_deadline_source(std::move(fd), read, 5s, progress), handler);
//   if (progress->stalled_since(now - 250ms)) ...

#include <atomic>
#include <chrono>
#include <limits>
#include <memory>
#include <optional>
#include <string>

#include "orvane-ipc/session/stream.hpp"
#include "platform/unique_fd.hpp"

namespace orvane::ipc {

// When the frame being read began; none between frames. Written by the
// reader, read from any thread.
// Since when the connection has been idle: its last frame's end, or its
// attachment before any frame.
class FrameProgress {
 public:
  using Clock = std::chrono::steady_clock;
  void begin(Clock::time_point at) noexcept { begun_.store(at.time_since_epoch().count()); }
  void end() noexcept {
    idle_since_.store(Clock::now().time_since_epoch().count());
    begun_.store(none);
  }
  std::optional<Clock::time_point> begun() const noexcept {
    const auto at = begun_.load();
    if (at == none) return std::nullopt;
    return Clock::time_point(Clock::duration(at));
  }
  Clock::time_point idle_since() const noexcept { return Clock::time_point(Clock::duration(idle_since_.load())); }

 private:
  static constexpr Clock::rep none = std::numeric_limits<Clock::rep>::min();
  std::atomic<Clock::rep> begun_{none};
  std::atomic<Clock::rep> idle_since_{Clock::now().time_since_epoch().count()};
};

std::unique_ptr<orvane_ipc::session::ByteSource> frame_deadline_source(
    platform::UniqueFd fd, std::string already_read, std::chrono::milliseconds limit,
    std::shared_ptr<FrameProgress> progress = nullptr);

}  // namespace orvane::ipc
