#pragma once
// One frame of the local JSON-RPC protocol: reading it into a request (or an
// answer that goes back at once), hello, and writing responses. These keep
// no state and may be called from any thread.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "orvane-ipc/message.hpp"
#include "records/value.hpp"

namespace orvane_ipc::session {

inline constexpr std::string_view log_target = "orvane_ipc::session";

// The largest frame, its line feed included.
inline constexpr std::size_t frame_cap = 65536;
// Nested arrays and objects a frame may hold.
inline constexpr int frame_max_depth = 128;

inline constexpr std::string_view protocol_version = "1.7.0";
// The methods hello announces, in this order.
inline constexpr std::array<std::string_view, 6> methods = {
    "session/hello", "session/getToken", "session/requestAccess", "kpm/projectStatus", "kpm/checkUpdates", "chat/open"};

// A request for the dispatcher; params absent when missing or null.
struct Request {
  std::string method;
  records::Value id;
  std::optional<records::Value> params;
};
// The text of an error response that goes back to the peer at once.
struct Reply {
  std::string text;
};
// A notification from the peer: no answer.
struct NoAnswer {};
using Incoming = std::variant<Request, Reply, NoAnswer>;

// Reads one frame as read (line feed included).
Incoming parse_incoming(std::string_view frame);

// The answers of the dispatcher for "session/hello" and for a method it does
// not know.
std::string handle_hello(const records::Value& id, const std::optional<records::Value>& params);
std::string unknown_method_reply(const records::Value& id, std::string_view method);

// Error replies: code -32600 with the detail, or any code.
std::string invalid_request_reply(const records::Value& id, std::string_view detail);
std::string invalid_request_reply_with_id(const records::Value& id, std::int32_t code, std::string_view detail);
// The answer to a frame over the cap (null id, -32600), after which the
// channel closes.
std::string over_cap_reply();

// Serialises a response; a response JSON cannot carry becomes a fixed
// -32603 answer, so there is always a text (without a line feed).
std::string write_response(const Response& response);

// The number before the first "." of a version ("+" allowed, digits only).
std::optional<std::uint32_t> protocol_major(std::string_view version);

}  // namespace orvane_ipc::session
