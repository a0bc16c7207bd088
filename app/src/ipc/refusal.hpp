#pragma once
// What a program refused by the session channel hears before its
// connection closes: one JSON-RPC error with a null id, code -32000, and the
// reason ("Server error: too many connections open").

#include <string_view>

namespace orvane::ipc {

// Sends the refusal without waiting; a peer that cannot take it just sees
// the connection close.
void answer_refusal(int connection, std::string_view why);

}  // namespace orvane::ipc
