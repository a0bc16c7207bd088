#include "chat/session_watch.hpp"

#include "chat/badge.hpp"
#include "chat/hub.hpp"
#include "shell/shell.hpp"

namespace orvane::chat {

void observe_session(shell::Shell& app, const core::SessionStore& session, std::shared_ptr<ChatHub> hub) {
  session.on_signed_out([&app, hub](std::string_view reason) {
    // The user's own sign-out leaves the hub to notice on its next round.
    if (reason == "signed-out") return;
    hub->wake();
    set_unread(app, 0);
  });
  session.on_login_finished([&app, hub](bool failed) {
    hub->wake();
    if (failed) set_unread(app, 0);
  });
}

}  // namespace orvane::chat
