#pragma once
// The GraphQL documents of the 27 chat operations the page may run through
// chat_request. Their names, kinds and variables are the boundary records'
// (boundary::chat_operations); the proxy sends nothing else.

#include <string_view>

#include "boundary/chat_records.hpp"

namespace orvane::chat {

// The operation's document text, exactly as sent in "query".
std::string_view document(boundary::ChatOperation op);

}  // namespace orvane::chat
