#pragma once
// The methods local programs call: one dispatcher for every client, running
// on the client's reader thread. Work of the runtime (the session read, the
// mint, the package queries) is run to its end from that thread under a
// deadline; when it passes the work is cancelled and nothing is handed out.
//
//   auto reply = ipc::dispatch_request(events, parts, client, frame);   // the pump writes it

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "core/handles.hpp"
#include "ipc/clients_fwd.hpp"
#include "orvane-ipc/message.hpp"
#include "records/value.hpp"

namespace orvane::core {
class EventSink;
}

namespace orvane::ipc {

struct IpcParts;

inline constexpr std::string_view methods_log_target = "orvane_launcher::ipc";

// Bounds the credential mint and the package-manager queries.
inline constexpr std::chrono::seconds method_deadline{35};

// Answers one frame: the reply's text, or none for a notification. Returns
// only when the reply is complete. A known method is refused with "the
// launcher is stopping" once the parts have no context.
std::optional<std::string> dispatch_request(core::EventSink& events, IpcParts& parts, const Client& client,
                                            std::string_view frame,
                                            std::chrono::milliseconds deadline = method_deadline);

// An error response: -32602 and -32603 carry the standard text, ": " and the
// detail; the launcher's codes (1001-1008) the detail alone.
orvane_ipc::Response error_reply(records::Value id, std::int32_t code, std::string_view detail);

// A refusal with its code, answered as is.
struct MethodError {
  std::int32_t code = 0;
  std::string detail;
  friend bool operator==(const MethodError&, const MethodError&) = default;
};

// The Unity project folder a client names, as read from its command line:
// games have none, identified peers must pass the admission policy.
std::expected<std::string, MethodError> peer_project_path(const ClientHandle& client, bool developer_mode);

// The developer-mode setting, read under the settings lock taken in blocking
// mode (only from threads that are not the runtime's).
bool developer_mode_blocking(const core::SettingsStore& settings);

}  // namespace orvane::ipc
