#pragma once
// Which identified peer of the session channel gives up its slot when the
// channel is full: the one whose frame has stalled longest, once it has
// stalled past a grace, as a silent waiter gives way to a newcomer. A peer
// between frames, or in the middle of one that is still arriving, keeps its
// slot. What a program holds is counted by what it is: its executable (every
// peer that holds a slot runs as the launcher's user and login), so one
// program's many processes share one program's share.
//
//   slots.track(client, program_of(*peer), progress, handle);
//   if (at_cap && !slots.push_out_stalled(sessions, now - 250ms, {})) refuse();
//
// Its lock is taken before the registry's map lock, never after.

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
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

class PeerSlots {
 public:
  // A peer attached with its frame progress and the handle that shuts its
  // connection down; both are held weakly, so the record goes with the client.
  void track(std::uint64_t client, std::string program, const std::shared_ptr<const FrameProgress>& progress,
             const std::shared_ptr<platform::UniqueFd>& handle);

  // Removes from the registry and shuts down the attached peer (of
  // `program`, when given) whose frame began first, when that was at
  // `stalled_before` or earlier; false when there is none.
  bool push_out_stalled(Sessions& sessions, FrameProgress::Clock::time_point stalled_before,
                        const std::optional<std::string>& program);

  // Attached peers in the middle of a frame, however recent: the slots a
  // newcomer may yet be given.
  std::size_t mid_frame(const Sessions& sessions);

 private:
  struct Entry {
    std::uint64_t client = 0;
    std::string program;
    std::weak_ptr<const FrameProgress> progress;
    std::weak_ptr<platform::UniqueFd> handle;
  };
  void prune(const Sessions& sessions);

  std::mutex mutex_;
  std::vector<Entry> entries_;
};

}  // namespace orvane::ipc
