#pragma once
// The local IPC parts of the shared state. The registry, access state and
// channel are seams: empty holders until the IPC work lands.

#include <expected>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "boundary/ipc_records.hpp"

namespace shell {
class Shell;
}

namespace orvane::ipc {

// Connected local IPC clients.
class Sessions {
 public:
  Sessions() = default;
  // A game the launcher started holds a session channel.
  bool has_launched_game() const;
  // Sends chat/show to the connected game; false when no game received it.
  bool show_chat(const boundary::ChatTarget& target);
  // Tells every connected client its session ended ("session/ended" with the
  // reason) and forgets their credentials.
  void end_all(std::string_view reason);

 private:
  mutable std::mutex mutex_;
};

// Pending access prompts, grants and cool-downs of local programs.
class AccessState {
 public:
  AccessState() = default;

 private:
  mutable std::mutex mutex_;
};

// Games started through the anti-cheat launcher that have not connected yet.
struct Handoff {
  std::string game_id;
};
class Handoffs {
 public:
  std::size_t size() const;

 private:
  mutable std::mutex mutex_;
  std::vector<Handoff> entries_;
};

// The running local TCP channel; empty while the channel is off.
class SessionChannelSlot {
 public:
  std::optional<std::string> address() const;

 private:
  mutable std::mutex mutex_;
  std::optional<std::string> address_;
};

// Starts the local TCP session channel and records it in the slot.
std::expected<void, std::string> start_session_channel(shell::Shell& app);

}  // namespace orvane::ipc
