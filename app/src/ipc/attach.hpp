#pragma once
// Attaching a connected channel, of either transport, as a client: it is
// registered (its writer thread starts) and read on a thread of its own,
// "orvane-ipc-<id>", until it closes.
//
//   auto id = ipc::attach_child_pipe(events, state->shared_part<ipc::IpcParts>(), game_id, std::move(channel));   // after the game started

#include <cstdint>
#include <memory>
#include <string>

#include "ipc/clients.hpp"
#include "orvane-ipc/channel.hpp"
#include "orvane-ipc/session/pump.hpp"

namespace orvane::core {
class EventSink;
}

namespace orvane::ipc {

struct IpcParts;

// Registers the client and starts its reader, which answers every frame
// through the method dispatcher; never fails (a reader that cannot start
// removes the client again) and gives the client's id. An identified peer is
// told about its project's package updates; when its channel closes, the
// page hears "peers-changed".
std::uint64_t attach_channel(core::EventSink& events, std::shared_ptr<IpcParts> parts, std::string label,
                             std::shared_ptr<const orvane_ipc::identity::PeerIdentity> peer,
                             orvane_ipc::session::CloseAction close,
                             std::unique_ptr<orvane_ipc::session::ByteSource> reader,
                             std::unique_ptr<orvane_ipc::session::ByteSink> writer,
                             orvane_ipc::session::HangUpCheck hung_up = {});

// The launcher-started game: the launcher's ends of its pipes, no identity.
std::uint64_t attach_child_pipe(core::EventSink& events, std::shared_ptr<IpcParts> parts, std::string label,
                                orvane_ipc::channel::ChildChannel channel);

}  // namespace orvane::ipc
