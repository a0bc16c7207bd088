#pragma once
// chat_request: one operation of the catalogue, sent to the game service with
// the session token. The page names the operation and fills its variables;
// the documents, the token and the address stay here.

#include <boost/asio/awaitable.hpp>

#include <expected>
#include <string>

#include "chat/error.hpp"
#include "records/records.hpp"

namespace orvane {
struct AppState;
}

namespace orvane::chat {

class ChatHub;

// The reply's "data", or the failure. An absent `variables` is null. Wakes
// the hub after a redeemed invitation and after any "UNAUTHENTICATED", so the
// realtime link follows the account's new standing.
boost::asio::awaitable<std::expected<records::Value, ChatError>> request(AppState& state, ChatHub& hub,
                                                                         std::string op, records::Value variables);

}  // namespace orvane::chat
