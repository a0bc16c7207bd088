#include "chat/session_watch.hpp"

#include "chat/badge.hpp"
#include "chat/hub.hpp"
#include "shell/shell.hpp"

namespace orvane::chat {

void observe_session(shell::Shell& app, const core::SessionStore& session) {
  session.on_signed_out([&app](std::string_view reason) {
    // The user's own sign-out leaves the hub to notice on its next round.
    if (reason == "signed-out") return;
    if (auto hub = app.state<ChatHub>()) hub->wake();
    set_unread(app, 0);
  });
  session.on_login_finished([&app](bool failed) {
    if (auto hub = app.state<ChatHub>()) hub->wake();
    if (failed) set_unread(app, 0);
  });
}

}  // namespace orvane::chat
