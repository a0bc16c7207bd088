/*
 * Keeps a record of the peers holding slots and picks which one to disconnect for a newcomer. The
 * choice is a pure function over a snapshot of the records, and the class supplies that snapshot
 * after pruning dead entries. Pushing a peer out decides under the lock, then acts on the registry
 * and the socket after releasing it. The two query methods use the same prune step and tell a
 * caller whether a slot could come free.
 */
#include "ipc/peer_slots.hpp"

#include <sys/socket.h>

#include <algorithm>
#include <map>

#include <fmt/format.h>

#include "logging/logging.hpp"

namespace orvane::ipc {

namespace {

constexpr std::string_view slots_log_target = "orvane_launcher::ipc::tcp";

std::map<std::string, std::size_t, std::less<>> held_by_program(std::span<const SlotView> slots) {
  std::map<std::string, std::size_t, std::less<>> held;
  for (const auto& s : slots) ++held[s.program];
  return held;
}

}  // namespace

std::string program_of(const orvane_ipc::identity::PeerIdentity& peer) {
  if (peer.image_path) return *peer.image_path;
  return fmt::format("pid {} started at {}", peer.pid, peer.started_at);
}

// With a share of 4, no stalled frame and a newcomer whose program holds 1, programs holding 6 and
// 5 are both candidates; the one with 6 gives up its longest-idle slot.
std::optional<SlotChoice> choose_slot(std::span<const SlotView> slots, const std::string& program,
                                      FrameProgress::Clock::time_point stalled_before, std::size_t share) {
  std::optional<std::size_t> stalled;
  for (std::size_t i = 0; i < slots.size(); ++i) {
    const auto& begun = slots[i].frame_begun;
    // The boundary counts as stalled. The strict comparison between candidates keeps the lower
    // index when two frames began together.
    if (begun && *begun <= stalled_before && (!stalled || *begun < *slots[*stalled].frame_begun)) stalled = i;
  }
  if (stalled) return SlotChoice{*stalled, PushOut::Stalled};

  const auto held = held_by_program(slots);
  const auto mine = held.find(program);
  // Checked only after the stalled search, so a program already at its share can still take a
  // stalled slot, but not an idle one.
  if (mine != held.end() && mine->second >= share) return std::nullopt;
  std::optional<std::size_t> idle;
  std::size_t idle_held = 0;
  for (std::size_t i = 0; i < slots.size(); ++i) {
    const auto& s = slots[i];
    if (s.frame_begun || s.program == program) continue;
    // The lookup cannot miss, since the counts were made from these same slots.
    const std::size_t n = held.find(s.program)->second;
    // Strictly more than the share: with a share of 4, a program holding exactly 4 loses nothing.
    if (n <= share) continue;
    if (!idle || n > idle_held || (n == idle_held && s.idle_since < slots[*idle].idle_since)) {
      idle = i;
      idle_held = n;
    }
  }
  if (idle) return SlotChoice{*idle, PushOut::BeyondShare};
  return std::nullopt;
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

std::vector<SlotView> PeerSlots::views() const {
  std::vector<SlotView> out;
  out.reserve(entries_.size());
  for (const auto& e : entries_) {
    const auto progress = e.progress.lock();
    // A peer whose progress is already gone is shown as between frames and idle since the latest
    // possible time, so it ranks last among its program's idle slots.
    out.push_back({e.program, progress ? progress->begun() : std::nullopt,
                   progress ? progress->idle_since() : FrameProgress::Clock::time_point::max()});
  }
  return out;
}

bool PeerSlots::push_out(Sessions& sessions, const std::string& program,
                         FrameProgress::Clock::time_point stalled_before, std::size_t share) {
  std::shared_ptr<platform::UniqueFd> handle;
  std::uint64_t client = 0;
  PushOut why{};
  {
    std::lock_guard lock(mutex_);
    prune(sessions);
    const auto views = this->views();
    const auto choice = choose_slot(views, program, stalled_before, share);
    if (!choice) return false;
    // The index fits because the views hold one element per entry in the same order, and the lock
    // has been held since they were made.
    const auto chosen = entries_.begin() + static_cast<std::ptrdiff_t>(choice->index);
    handle = chosen->handle.lock();
    client = chosen->client;
    why = choice->why;
    entries_.erase(chosen);
  }
  // The client may have let go of its handle after the prune; its record is already erased, and no
  // slot is reported as freed. Otherwise the strong handle keeps the descriptor object alive until
  // the shutdown below.
  if (!handle) return false;
  // Out of the registry first, so its slot is free before its reader ends.
  sessions.remove(client);
  (void)::shutdown(handle->get(), SHUT_RDWR);
  if (why == PushOut::Stalled)
    LOG_WARN(slots_log_target, "pushing out a peer: its frame stayed unfinished and a newcomer needs its slot",
             {{"client", client}});
  else
    LOG_WARN(slots_log_target,
             "pushing out a peer: its program holds more than its share and another program needs a slot",
             {{"client", client}});
  return true;
}

bool PeerSlots::may_free(const Sessions& sessions, std::size_t share) {
  std::lock_guard lock(mutex_);
  prune(sessions);
  const auto views = this->views();
  const auto held = held_by_program(views);
  // Any frame in progress counts, however recent, so true does not mean that a push-out would
  // succeed right now.
  return std::any_of(views.begin(), views.end(), [](const SlotView& s) { return s.frame_begun.has_value(); }) ||
         std::any_of(held.begin(), held.end(), [&](const auto& h) { return h.second > share; });
}

// The complement of the stalled test in the choice: a frame begun exactly at the boundary is
// already stalled and so not pending.
bool PeerSlots::grace_pending(const Sessions& sessions, FrameProgress::Clock::time_point stalled_before) {
  std::lock_guard lock(mutex_);
  prune(sessions);
  return std::any_of(entries_.begin(), entries_.end(), [&](const Entry& e) {
    const auto progress = e.progress.lock();
    const auto begun = progress ? progress->begun() : std::nullopt;
    return begun && *begun > stalled_before;
  });
}

}  // namespace orvane::ipc
