#include "ipc/peer_slots.hpp"

#include <sys/socket.h>

#include <algorithm>

#include <fmt/format.h>

#include "logging/logging.hpp"

namespace orvane::ipc {

namespace {

constexpr std::string_view slots_log_target = "orvane_launcher::ipc::tcp";

}  // namespace

std::string program_of(const orvane_ipc::identity::PeerIdentity& peer) {
  if (peer.image_path) return *peer.image_path;
  return fmt::format("pid {} started at {}", peer.pid, peer.started_at);
}

void PeerSlots::track(std::uint64_t client, std::string program, const std::shared_ptr<const FrameProgress>& progress,
                      const std::shared_ptr<platform::UniqueFd>& handle) {
  std::lock_guard lock(mutex_);
  entries_.push_back({client, std::move(program), progress, handle});
}

void PeerSlots::prune(const Sessions& sessions) {
  std::erase_if(entries_,
                [&](const Entry& e) { return e.progress.expired() || e.handle.expired() || !sessions.find(e.client); });
}

bool PeerSlots::push_out_stalled(Sessions& sessions, FrameProgress::Clock::time_point stalled_before,
                                 const std::optional<std::string>& program) {
  std::shared_ptr<platform::UniqueFd> handle;
  std::uint64_t client = 0;
  {
    std::lock_guard lock(mutex_);
    prune(sessions);
    auto oldest = entries_.end();
    std::optional<FrameProgress::Clock::time_point> oldest_begun;
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
      if (program && it->program != *program) continue;
      const auto progress = it->progress.lock();
      const auto begun = progress ? progress->begun() : std::nullopt;
      if (!begun || *begun > stalled_before || (oldest_begun && *oldest_begun <= *begun)) continue;
      oldest = it;
      oldest_begun = begun;
    }
    if (oldest == entries_.end()) return false;
    handle = oldest->handle.lock();
    client = oldest->client;
    entries_.erase(oldest);
  }
  if (!handle) return false;
  // Out of the registry first, so its slot is free before its reader ends.
  sessions.remove(client);
  (void)::shutdown(handle->get(), SHUT_RDWR);
  LOG_WARN(slots_log_target, "pushing out a peer: its frame stayed unfinished and a newcomer needs its slot",
           {{"client", client}});
  return true;
}

std::size_t PeerSlots::mid_frame(const Sessions& sessions) {
  std::lock_guard lock(mutex_);
  prune(sessions);
  return static_cast<std::size_t>(std::count_if(entries_.begin(), entries_.end(), [](const Entry& e) {
    const auto progress = e.progress.lock();
    return progress && progress->begun();
  }));
}

}  // namespace orvane::ipc
