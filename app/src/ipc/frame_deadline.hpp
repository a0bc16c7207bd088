#pragma once
// The reading end of a session-channel peer: a frame that has begun must
// end (its line feed arrive) within a deadline, at any point of the
// connection's life, so a peer cannot hold its slot with half a line. The
// read then fails and the frame pump ends the connection.
//
//   session::pump_frames(sessions, client, frame_deadline_source(std::move(fd), read, 5s), handler);

#include <chrono>
#include <memory>
#include <string>

#include "orvane-ipc/session/stream.hpp"
#include "platform/unique_fd.hpp"

namespace orvane::ipc {

std::unique_ptr<orvane_ipc::session::ByteSource> frame_deadline_source(platform::UniqueFd fd, std::string already_read,
                                                                       std::chrono::milliseconds limit);

}  // namespace orvane::ipc
