#pragma once
// The JSON-RPC 2.0 messages the launcher sends to local peers, the error
// codes in use and the rule that forms an error's message.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "records/error.hpp"
#include "records/value.hpp"

namespace orvane_ipc {

namespace codes {
inline constexpr std::int32_t parse_error = -32700;
inline constexpr std::int32_t invalid_request = -32600;
inline constexpr std::int32_t method_not_found = -32601;
inline constexpr std::int32_t invalid_params = -32602;
inline constexpr std::int32_t internal_error = -32603;
// The first of the server's range: the session channel's refusals of a
// connection ("Server error: " and why).
inline constexpr std::int32_t server_error = -32000;
// The launcher's own codes; their message is the detail alone.
inline constexpr std::int32_t no_session = 1001;
inline constexpr std::int32_t session_invalid = 1003;
inline constexpr std::int32_t not_allowed = 1004;
inline constexpr std::int32_t unreachable = 1005;
inline constexpr std::int32_t access_denied = 1006;
inline constexpr std::int32_t refused = 1007;
inline constexpr std::int32_t no_project = 1008;
}  // namespace codes

struct ErrorObject {
  std::string message;
  std::int32_t code = 0;

  // The message of an error: a standard code's text (alone, or followed by
  // ": " and the detail), else the detail itself ("error" when empty).
  static std::string standard(std::int32_t code, std::string_view detail);
  static ErrorObject of(std::int32_t code, std::string_view detail) { return {standard(code, detail), code}; }
  friend bool operator==(const ErrorObject&, const ErrorObject&) = default;
};

// Exactly one of result and error is set. Written "jsonrpc", "id", then
// "result" or "error".
struct Response {
  std::optional<ErrorObject> error;
  records::Value id;
  std::optional<records::Value> result;
  std::string jsonrpc = "2.0";

  static Response success(records::Value id, records::Value result);
  static Response failure(records::Value id, std::int32_t code, std::string_view detail);
};

// Written "jsonrpc", "method", "params"; params objects with sorted keys.
struct Notification {
  records::Value params;
  std::string jsonrpc = "2.0";
  std::string method;
};

// Compact JSON without a line feed. Fails for text that is not UTF-8, which
// JSON cannot carry.
std::expected<std::string, records::Error> to_text(const Response& response);
std::expected<std::string, records::Error> to_text(const Notification& notification);

}  // namespace orvane_ipc
