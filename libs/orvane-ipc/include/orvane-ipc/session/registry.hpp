#pragma once
// The registry of connected local clients, whichever transport they came
// by. Each client has a bounded queue of outgoing frames drained by a writer
// thread of its own, so no sender ever waits for a peer.
//
//   auto client = sessions.attach("tolmek", nullptr, {}, session::fd_sink(std::move(w)));
//   client->send(text);                    // queued; the writer thread writes it
//   sessions.notify(client->id(), notice); // false (and dropped) when it cannot take it
//
// Locks: the map lock guards only the map and is never held while
// serialising, queuing, waiting or calling a close action; a client's
// delivery lock is never held together with it.

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "orvane-ipc/identity.hpp"
#include "orvane-ipc/message.hpp"
#include "orvane-ipc/session/stream.hpp"
#include "orvane-ipc/session/threads.hpp"
#include "orvane-ipc/targets.hpp"
#include "runtime/clock.hpp"

namespace orvane_ipc::session {

// Frames a client's queue holds before senders are refused.
inline constexpr std::size_t queue_frames = 64;
// How long ending a session waits for the client's queue to drain.
inline constexpr std::chrono::milliseconds end_session_wait{500};

// Why a frame could not be queued.
struct SendError {
  enum class Kind { QueueFull, Closed };
  Kind kind = Kind::Closed;
  std::string message() const;  // "client is not draining its channel (64 frames queued)" / "client channel is closed"
};

// Called when the launcher ends an identified peer's session (a TCP peer's
// socket is shut down).
using CloseAction = std::function<void()>;
// Whether the peer has closed its end, asked without reading; a client
// without one never counts as gone.
using HangUpCheck = std::function<bool()>;

struct Outbox;

// One connected client, shared by the registry, its reader thread and
// whoever sends to it. The last reference closes its queue; the writer
// thread then writes what is left and stops.
class ClientHandle {
 public:
  // A client with no writer: every send fails as closed (also what attach
  // builds when the writer thread cannot start).
  ClientHandle(std::uint64_t id, std::string app, std::shared_ptr<const identity::PeerIdentity> peer,
               CloseAction close = {}, std::shared_ptr<Outbox> outbox = nullptr, HangUpCheck hung_up = {});
  ~ClientHandle();
  ClientHandle(const ClientHandle&) = delete;
  ClientHandle& operator=(const ClientHandle&) = delete;

  std::uint64_t id() const noexcept { return id_; }
  // The label it was attached with: the launched game's id, or the peer's
  // image name or "pid-<pid>".
  const std::string& app() const noexcept { return app_; }
  // Absent for a game the launcher started itself.
  const std::shared_ptr<const identity::PeerIdentity>& peer() const noexcept { return peer_; }

  // The peer closed its end, or the channels are stopping: a call waiting
  // for the user then ends, so its reader can be joined.
  bool hung_up() const;

  bool granted() const noexcept { return granted_.load(); }
  void set_granted(bool granted) noexcept { granted_.store(granted); }
  // The launcher's own child needs no grant; an identified peer does.
  bool may_receive_credentials() const noexcept { return !peer_ || granted(); }

  // Queues one frame (without its line feed) without waiting.
  std::expected<void, SendError> send(std::string_view text) const;
  // Waits until every frame queued so far is written or failed, for at most
  // `limit` on `clock`; false when it gave up.
  bool wait_idle(runtime::Clock& clock, runtime::Clock::duration limit) const;

 private:
  friend class Sessions;
  std::uint64_t id_;
  std::string app_;
  std::shared_ptr<const identity::PeerIdentity> peer_;
  CloseAction close_;
  std::shared_ptr<Outbox> outbox_;
  HangUpCheck hung_up_;
  std::atomic<bool> granted_{false};
  std::atomic<bool> credential_announced_{false};
};

using Client = std::shared_ptr<ClientHandle>;

// Reasons of "session/ended" given here; the sign-in code gives the others.
inline constexpr std::string_view access_revoked = "access-revoked";

class Sessions {
 public:
  // `clock` times the wait of end_session.
  explicit Sessions(runtime::Clock& clock = runtime::SystemClock::instance());
  // Stops, as stop does.
  ~Sessions();
  Sessions(const Sessions&) = delete;
  Sessions& operator=(const Sessions&) = delete;

  // Registers a client under the next id (0 first, never reused) and starts
  // its writer thread "orvane-ipc-w<id>", which owns `writer` from then on.
  // After stop the client gets no writer: every send fails as closed.
  Client attach(std::string app, std::shared_ptr<const identity::PeerIdentity> peer, CloseAction close,
                std::unique_ptr<ByteSink> writer, HangUpCheck hung_up = {});
  // Starts a thread of the channels (a client's reader) that stop joins;
  // refused once stop has begun.
  std::expected<void, std::string> start_thread(std::string name, std::move_only_function<void()> body);
  // What a client's reader watches (ByteSource::stop_on), so stop reaches it.
  std::shared_ptr<const StopSignal> stop_signal() const { return stop_; }
  // Ends every channel's threads: reads and waits for a peer end, writers
  // write what their peer still takes, and every thread started here is
  // joined. Whoever ends the run calls it before the state those threads
  // use goes. From one of them, it waits for all the others.
  void stop();

  // Forgets a client; unknown ids are ignored.
  void remove(std::uint64_t id);
  // The client of that id, while it is registered.
  Client find(std::uint64_t id) const;

  // Serialises the notice and queues it; false (and the client dropped) when
  // it could not be queued, false for an unknown id.
  bool notify(std::uint64_t id, const Notification& notification);
  // Queues a ready frame; a client that cannot take it is dropped.
  bool send_or_drop(const ClientHandle& client, std::string_view text);

  // Snapshots; the order is unspecified.
  std::vector<Client> clients() const;
  // The clients that may receive credentials: no peer identity, or granted.
  std::vector<Client> granted_clients() const;

  // "session/ended" with the reason to every client; they stay connected
  // and keep their grants.
  void end_all(std::string_view reason);
  // Ends the sessions of one peer process's clients: grant cleared, notice
  // queued, client removed, its queue given up to 500 ms to drain, then its
  // close action.
  void end_for_peer(std::uint32_t pid, std::uint64_t started_at, std::string_view reason);
  // The same for every identified peer, with "access-revoked"; how many there were.
  std::size_t revoke_all();
  void end_session(const std::vector<Client>& clients, std::string_view reason);

  // "session/tokenUpdated" to one client that may receive credentials.
  bool push_token(std::uint64_t id, std::string_view credential, std::int64_t expires_at);

  bool process_connected(std::uint32_t pid, std::uint64_t started_at) const;
  // A client without a peer identity (a game the launcher started) is attached.
  bool has_game_client() const;
  bool has_launched_game() const { return has_game_client(); }
  std::size_t peer_count() const;
  void set_granted(std::uint32_t pid, std::uint64_t started_at, bool granted);

 private:
  template <class Pred>
  std::vector<Client> select(Pred pred) const;

  runtime::Clock& clock_;
  std::shared_ptr<StopSignal> stop_ = std::make_shared<StopSignal>();
  ChannelThreads threads_;
  mutable std::mutex mutex_;
  std::unordered_map<std::uint64_t, Client> clients_;
  std::vector<std::weak_ptr<Outbox>> outboxes_;  // every writer's, for stop
  bool stopped_ = false;
  std::atomic<std::uint64_t> next_id_{0};
};

// "session/ended" and "session/tokenUpdated".
Notification session_ended(std::string_view reason);
Notification token_updated(std::string_view credential, std::int64_t expires_at);

}  // namespace orvane_ipc::session
