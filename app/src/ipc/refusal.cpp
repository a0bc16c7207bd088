/*
 * Writes one newline-terminated JSON-RPC error to a refused socket in a single non-blocking send;
 * a peer that has gone raises no SIGPIPE, and the send's result is ignored.
 */
#include "ipc/refusal.hpp"

#include <sys/socket.h>

#include <string>

#include "orvane-ipc/message.hpp"
#include "orvane-ipc/session/frames.hpp"

namespace orvane::ipc {

void answer_refusal(int connection, std::string_view why) {
  std::string frame =
      orvane_ipc::session::invalid_request_reply_with_id(records::Value(), orvane_ipc::codes::server_error, why);
  frame.push_back('\n');
  (void)::send(connection, frame.data(), frame.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
}

}  // namespace orvane::ipc
