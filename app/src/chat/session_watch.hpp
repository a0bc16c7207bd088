#pragma once
// How chat follows the account: a session the service ended wakes the hub
// and clears the unread badge; a finished sign-in wakes the hub, and a failed
// one clears the badge.

#include <memory>

#include "core/session_store.hpp"

namespace shell {
class Windows;
}

namespace orvane::chat {

class ChatHub;

void observe_session(shell::Windows& windows, const core::SessionStore& session, std::shared_ptr<ChatHub> hub);

}  // namespace orvane::chat
