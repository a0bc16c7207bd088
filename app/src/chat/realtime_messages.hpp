#pragma once
// The frames of the realtime link (GraphQL over WebSocket, the
// "graphql-transport-ws" protocol): the ones the launcher writes, every JSON
// object with its members in byte order at any depth, and the reader of the
// server's text frames.

#include <optional>
#include <string>
#include <string_view>

#include "records/records.hpp"

namespace orvane::chat::realtime {

inline constexpr std::string_view subprotocol = "graphql-transport-ws";
inline constexpr std::string_view own_subscription = "own";

// The subscription every subscribe message carries.
extern const std::string_view realtime_events_document;

std::string init_message(std::string_view token);
// Subscribes `id` to the user's own events (no conversation) or to the
// events of one conversation as well.
std::string subscribe_message(std::string_view id, const std::optional<std::string>& conversation_id);
std::string complete_message(std::string_view id);
std::string ping_message();
// Echoes the server ping's payload when it had one.
std::string pong_message(const records::Value* payload);

// A server message: its "type", its "id" when that is a string, and its
// "payload" when present.
struct Incoming {
  std::string type;
  std::optional<std::string> id;
  std::optional<records::Value> payload;
};

// None for a frame that is not a JSON object with a string "type".
std::optional<Incoming> read_incoming(std::string_view text);

// Whether an array of GraphQL errors holds one whose extensions.<key> is the
// text `value`.
bool any_error_with(const records::Value& errors, std::string_view key, std::string_view value);

}  // namespace orvane::chat::realtime
