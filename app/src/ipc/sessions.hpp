#pragma once
// The local IPC parts of the shared state. The registry keeps connected
// clients with a notification sink each; access state and channel are still
// empty holders until the IPC work lands.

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

#include "boundary/ipc_records.hpp"
#include "boundary/peer_records.hpp"

namespace shell {
class Shell;
}

namespace orvane::ipc {

inline constexpr std::string_view log_target = "orvane_ipc::session";

// Takes one JSON-RPC frame (without its line feed) for the client; false when
// the client can no longer take frames.
using NotificationSink = std::function<bool(std::string_view frame)>;

// A connected client.
class ClientHandle {
 public:
  ClientHandle(std::uint64_t id, std::string app, std::shared_ptr<const boundary::PeerIdentity> peer,
               NotificationSink sink = {}, bool granted = false);

  std::uint64_t id() const noexcept { return id_; }
  // The label it was attached with: the launched game's id, or the peer's
  // image name or "pid-<pid>".
  const std::string& app() const noexcept { return app_; }
  // Absent for a game the launcher started on its own channel.
  const std::shared_ptr<const boundary::PeerIdentity>& peer() const noexcept { return peer_; }

  bool granted() const noexcept { return granted_.load(); }
  void set_granted(bool granted) noexcept { granted_.store(granted); }
  // The launcher's own child needs no grant; an identified peer does.
  bool may_receive_credentials() const noexcept { return !peer_ || granted(); }

  // Hands one frame to the client's sink.
  bool send(std::string_view frame) const;

 private:
  friend class Sessions;
  std::uint64_t id_;
  std::string app_;
  std::shared_ptr<const boundary::PeerIdentity> peer_;
  NotificationSink sink_;
  std::atomic<bool> granted_;
  std::atomic<bool> credential_announced_{false};
};

// Connected local IPC clients. The registry lock is held only to look up or
// collect clients, never while a frame is sent.
class Sessions {
 public:
  Sessions() = default;

  // Registers a client under the next id (0 first, never reused).
  std::shared_ptr<ClientHandle> attach(std::string app, std::shared_ptr<const boundary::PeerIdentity> peer,
                                       NotificationSink sink, bool granted = false);
  // Forgets a client; unknown ids are ignored.
  void remove(std::uint64_t id);

  // The clients that may receive credentials: no peer identity, or granted.
  std::vector<std::shared_ptr<const ClientHandle>> granted_clients() const;
  // Sends "session/tokenUpdated" to one client that may receive credentials;
  // false for an unknown client, a peer without a grant, or a failed send.
  bool push_token(std::uint64_t id, std::string_view credential, std::int64_t expires_at);
  // A game the launcher started holds a session channel.
  bool has_launched_game() const;
  // Sends chat/show to the connected game; false when no game received it.
  bool show_chat(const boundary::ChatTarget& target);
  // Tells every connected client its session ended ("session/ended" with the
  // reason) and forgets their credentials.
  void end_all(std::string_view reason);

 private:
  // Queues a frame; a client that cannot take it is dropped.
  bool send_or_drop(const ClientHandle& client, std::string_view frame);

  mutable std::mutex mutex_;
  std::map<std::uint64_t, std::shared_ptr<ClientHandle>> clients_;
  std::atomic<std::uint64_t> next_id_{0};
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
