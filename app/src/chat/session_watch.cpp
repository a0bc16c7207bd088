#include "chat/session_watch.hpp"

#include "chat/badge.hpp"
#include "chat/hub.hpp"
#include "shell/windows.hpp"

namespace orvane::chat {

void observe_session(shell::Windows& windows, const core::SessionStore& session, std::shared_ptr<ChatHub> hub) {
  session.on_signed_out([&windows, hub](std::string_view reason) {
    // The user's own sign-out leaves the hub to notice on its next round.
    if (reason == "signed-out") return;
    hub->wake();
    set_unread(windows, 0);
  });
  session.on_login_finished([&windows, hub](bool failed) {
    hub->wake();
    if (failed) set_unread(windows, 0);
  });
}

}  // namespace orvane::chat
