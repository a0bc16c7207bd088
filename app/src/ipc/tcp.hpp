#pragma once
// The session channel's side in the launcher: which connections it admits
// and how, and switching the channel on and off. Off by default; the saved
// switch is `session_channel_enabled`.
//
//   ipc::start_session_channel(state->events(), state->shared_part<ipc::IpcParts>());         // at start-up, when switched on
//   ipc::set_enabled_blocking(state->events(), state->shared_part<ipc::IpcParts>(), false);  // the page switched it off

#include <chrono>
#include <cstddef>
#include <expected>
#include <memory>
#include <string>
#include <vector>

#include "ipc/admission_queue.hpp"
#include "platform/unique_fd.hpp"

namespace orvane::core {
class EventSink;
}

namespace orvane::ipc {

struct IpcParts;
class FirstRequestWait;
class PeerSlots;

// Identified peers connected at once, beyond which connections are refused.
inline constexpr std::size_t max_channel_peers = 16;

// Connections of one program (its executable: every peer holding a slot
// runs as the launcher's user) that keep their slots at a full channel when
// another program's newcomer waits; beyond it, its idlest gives way.
inline constexpr std::size_t max_peers_per_program = max_channel_peers / 4;

// A frame that has begun must end within this, at any point of a connection.
inline constexpr std::chrono::milliseconds partial_frame_deadline{5000};
// A frame unfinished this long gives its slot up to a newcomer that needs it.
inline constexpr std::chrono::milliseconds stalled_frame_grace{250};

// Connections waiting to be identified at most; more wait in the backlog.
inline constexpr std::size_t max_waiting_connections = 256;

// An identified connection holds no slot until its first request; it has
// this long to send it, and this many wait for theirs at most.
inline constexpr std::chrono::milliseconds first_request_deadline{5000};
inline constexpr std::size_t max_connections_before_request = 64;

// Takes one accepted connection on the accept thread: the cheap refusals
// (the peer cap, unless a slot may be freed; a peer address no
// owner lookup accepts; a peer that already closed without a frame), then
// the queue of connections waiting to be identified. A refused program
// hears why in a JSON-RPC error.
void on_peer_connected(IpcParts& parts, PeerSlots& slots, AdmissionQueue& waiting, platform::UniqueFd connection);

// Admits the waiting connections, on the queue's worker: one look at the
// kernel's tables for the whole batch, and one at each process however many
// connections it opened; the hand-off game is attached as its game; a peer
// of this user and login, identified only while its process still holds the
// socket, waits in `first_requests` and is attached with its identity once
// its first request arrives (at a full channel, in the slot of a stalled
// frame or of a program beyond its share); anything else is refused before
// any frame is read.
void admit_waiting(core::EventSink& events, const std::shared_ptr<IpcParts>& parts, PeerSlots& slots,
                   FirstRequestWait& first_requests, std::vector<platform::UniqueFd> batch);

// Starts the channel on the endpoint's port; a failure stays visible as the
// endpoint's last error. The accept thread holds the parts.
std::expected<void, std::string> start_session_channel(core::EventSink& events, std::shared_ptr<IpcParts> parts);

// Stops the channel and ends every identified peer's session; nothing
// happens when it was not listening.
void on_channel_closed(IpcParts& parts, core::EventSink& events);

// Starts or stops the channel; blocking.
std::expected<void, std::string> set_enabled_blocking(core::EventSink& events, std::shared_ptr<IpcParts> parts,
                                                      bool enabled);

}  // namespace orvane::ipc
