#pragma once
// Which identified peer of the session channel gives up its slot when the
// channel is full and a newcomer waits: first the one whose frame has
// stalled longest, once it has stalled past a grace; then, for a newcomer
// whose program holds less than its share, the peer idle longest since its
// last frame of the program holding the most slots beyond its share. A
// program within its share keeps its slots, and a frame still arriving is
// never cut. What a program holds is counted by what it is: its executable
// (every peer that holds a slot runs as the launcher's user and login), so
// one program's many processes share one program's share.
//
//   slots.track(client, program_of(*peer), progress, handle);
//   if (at_cap && !slots.push_out(sessions, program, now - 250ms, 4)) refuse();
//
// Its lock is taken before the registry's map lock, never after.

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "ipc/clients.hpp"
#include "ipc/frame_deadline.hpp"
#include "orvane-ipc/identity.hpp"
#include "platform/unique_fd.hpp"

namespace orvane::ipc {

// What counts as one program: its executable, or its process when the
// executable cannot be read.
std::string program_of(const orvane_ipc::identity::PeerIdentity& peer);

// One slot as the choice sees it.
struct SlotView {
  std::string program;
  std::optional<FrameProgress::Clock::time_point> frame_begun;  // none between frames
  FrameProgress::Clock::time_point idle_since;
};

// Why a slot is given up.
enum class PushOut { Stalled, BeyondShare };
struct SlotChoice {
  std::size_t index = 0;
  PushOut why = PushOut::Stalled;
};

// The slot a newcomer of `program` takes at a full channel, if any: the
// frame begun first, when at `stalled_before` or earlier; else, while
// `program` holds fewer than `share`, the slot idle longest of the other
// program holding the most beyond `share`, between frames.
std::optional<SlotChoice> choose_slot(std::span<const SlotView> slots, const std::string& program,
                                      FrameProgress::Clock::time_point stalled_before, std::size_t share);

class PeerSlots {
 public:
  // A peer attached with its frame progress and the handle that shuts its
  // connection down; both are held weakly, so the record goes with the client.
  void track(std::uint64_t client, std::string program, const std::shared_ptr<const FrameProgress>& progress,
             const std::shared_ptr<platform::UniqueFd>& handle);

  // Removes from the registry and shuts down the peer `choose_slot` names;
  // false when there is none.
  bool push_out(Sessions& sessions, const std::string& program, FrameProgress::Clock::time_point stalled_before,
                std::size_t share);

  // Whether some newcomer could be given a slot now or later: a peer is in
  // the middle of a frame, or a program holds more than `share`.
  bool may_free(const Sessions& sessions, std::size_t share);

  // Whether a frame that began after `stalled_before` is still arriving: it
  // may stall past its grace yet.
  bool grace_pending(const Sessions& sessions, FrameProgress::Clock::time_point stalled_before);

 private:
  struct Entry {
    std::uint64_t client = 0;
    std::string program;
    std::weak_ptr<const FrameProgress> progress;
    std::weak_ptr<platform::UniqueFd> handle;
  };
  void prune(const Sessions& sessions);
  std::vector<SlotView> views() const;

  std::mutex mutex_;
  std::vector<Entry> entries_;
};

}  // namespace orvane::ipc
