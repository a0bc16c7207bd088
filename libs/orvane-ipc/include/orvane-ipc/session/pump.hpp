#pragma once
// The frame pump of one channel: runs on the client's reader thread, cuts
// the byte stream into frames of at most 65536 bytes (line feed included),
// hands each to the handler and queues its reply. It returns when the peer
// closes its end, a read fails, a frame is over the cap or a reply cannot be
// queued, and then removes the client from the registry.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "orvane-ipc/session/registry.hpp"
#include "orvane-ipc/session/stream.hpp"

namespace orvane_ipc::session {

// Given the client and the frame as read (line feed included), the reply
// text or none.
using FrameHandler = std::function<std::optional<std::string>(const Client& client, std::string_view frame)>;

void pump_frames(Sessions& sessions, const Client& client, std::unique_ptr<ByteSource> reader,
                 const FrameHandler& handler);

}  // namespace orvane_ipc::session
