#pragma once
// How chat follows the account: a session the service ended wakes the hub
// and clears the unread badge; a finished sign-in wakes the hub, and a failed
// one clears the badge.

#include "core/session_store.hpp"

namespace shell {
class Shell;
}

namespace orvane::chat {

void observe_session(shell::Shell& app, const core::SessionStore& session);

}  // namespace orvane::chat
