#pragma once
// How chat follows the account: a session the service ended wakes the hub
// and clears the unread badge.

namespace shell {
class Shell;
}
namespace orvane {
struct AppState;
}

namespace orvane::chat {

void observe_session(shell::Shell& app, AppState& state);

}  // namespace orvane::chat
