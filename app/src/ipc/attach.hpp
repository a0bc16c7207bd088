#pragma once
// Attaching a connected channel, of either transport, as a client: it is
// registered (its writer thread starts) and read on a thread of its own,
// "orvane-ipc-<id>", until it closes.
//
//   auto id = ipc::attach_child_pipe(app, game_id, std::move(channel));   // after the game started

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "ipc/clients.hpp"
#include "orvane-ipc/channel.hpp"
#include "orvane-ipc/session/pump.hpp"

namespace shell {
class Shell;
}

namespace orvane::ipc {

using orvane_ipc::session::FrameHandler;

// The frame handler until the method dispatcher is in place: a frame is
// read, hello is answered and every other method is unknown.
std::optional<std::string> answer_hello_only(const Client& client, std::string_view frame);

// Registers the client and starts its reader; never fails (a reader that
// cannot start removes the client again) and gives the client's id. When an
// identified peer's channel closes, the page hears "peers-changed".
std::uint64_t attach_channel(shell::Shell& app, std::string label,
                             std::shared_ptr<const orvane_ipc::identity::PeerIdentity> peer,
                             orvane_ipc::session::CloseAction close,
                             std::unique_ptr<orvane_ipc::session::ByteSource> reader,
                             std::unique_ptr<orvane_ipc::session::ByteSink> writer,
                             FrameHandler handler = answer_hello_only);

// The launcher-started game: the launcher's ends of its pipes, no identity.
std::uint64_t attach_child_pipe(shell::Shell& app, std::string label, orvane_ipc::channel::ChildChannel channel,
                                FrameHandler handler = answer_hello_only);

}  // namespace orvane::ipc
