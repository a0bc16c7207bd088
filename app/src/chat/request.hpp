#pragma once
// chat_request: one operation of the catalogue, sent to the game service with
// the session token. The page names the operation and fills its variables;
// the documents, the token and the address stay here.

#include <expected>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "chat/error.hpp"
#include "core/endpoints.hpp"
#include "core/session_store.hpp"
#include "records/records.hpp"

namespace orvane::chat {

class ChatHub;

// The reply's "data", or the failure. An absent `variables` is null. Wakes
// the hub after a redeemed invitation and after any "UNAUTHENTICATED", so the
// realtime link follows the account's new standing.
// The answer a reply of that status and body gives: its "data", the first
// of its "errors", or why it cannot be read.
std::expected<records::Value, ChatError> read_reply(std::string_view op, int status, std::string_view body);

boost::asio::awaitable<std::expected<records::Value, ChatError>> request(core::ApiEndpoints endpoints,
                                                                         core::SessionStore session, ChatHub& hub,
                                                                         std::string op, records::Value variables);

}  // namespace orvane::chat
