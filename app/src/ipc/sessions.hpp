#pragma once
// The local IPC parts of the shared state: the client registry, and the
// access state, hand-offs and channel slot, still empty holders.

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "orvane-ipc/session/registry.hpp"

namespace shell {
class Shell;
}

namespace orvane::ipc {

// The client registry of the local endpoint (one for the whole run, in
// AppState::ipc_sessions).
using orvane_ipc::session::ClientHandle;
using orvane_ipc::session::Sessions;
using Client = orvane_ipc::session::Client;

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
  // Records that the anti-cheat launcher `pid` was started for `game_id` and
  // that its game is expected on the session channel as `executable` (a file
  // name). Not kept in this build: only logged.
  void push(std::uint32_t pid, std::string executable, std::string game_id);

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
