#pragma once
// Games started through the anti-cheat launcher: that launcher starts the
// game, which then connects on the session channel. The launch records the
// start here; the channel asks whether a connecting process is such a game
// (its parent the recorded launcher, its executable the recorded name) and
// attaches it as that game. Records live 300 s, in memory only.
//
//   state->part<ipc::IpcParts>().handoffs->push(child.pid, "Tolmek.exe", game_id);   // after the start
//   if (auto game = state->part<ipc::IpcParts>().handoffs->take_for(pid)) attach_as(*game);

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "runtime/clock.hpp"

namespace orvane::ipc {

inline constexpr std::chrono::seconds handoff_life{300};

struct Handoff {
  std::string executable;  // file name the anti-cheat launcher starts
  std::string game_id;
  runtime::Clock::time_point expires_at;
  std::uint32_t launcher_pid = 0;
};

// Drops the records whose expiry is at or before `now`, keeping the order.
void retain_unexpired(std::vector<Handoff>& list, runtime::Clock::time_point now);

class Handoffs {
 public:
  explicit Handoffs(runtime::Clock& clock = runtime::SystemClock::instance()) : clock_(clock) {}

  void push(std::uint32_t launcher_pid, std::string executable, std::string game_id);
  // The game id of the first record whose launcher is `pid`'s parent and
  // whose executable is `pid`'s (ASCII case ignored), which is removed; none
  // when there is none or the process cannot be read.
  std::optional<std::string> take_for(std::uint32_t pid);

 private:
  runtime::Clock& clock_;
  mutable std::mutex mutex_;
  std::vector<Handoff> list_;
};

}  // namespace orvane::ipc
