#pragma once
// Notices the launcher sends to connected local programs on its own: each
// identified peer hears about the package updates of its own Unity project
// (when it attaches, after every listing refresh and after every change to a
// project), and the games are asked to show a chat.

#include <boost/asio/awaitable.hpp>

#include <cstddef>

#include "ipc/clients.hpp"
#include "kpm/update_notices.hpp"
#include "orvane-ipc/targets.hpp"

namespace shell {
class Shell;
}

namespace orvane {
struct AppState;
}

namespace orvane::ipc {

// "kpm/updatesAvailable" to this one client when its project has updates;
// every failure ends it silently.
boost::asio::awaitable<void> notify_updates_available(AppState& state, Client client);
// The same for every connected identified peer, one after another.
boost::asio::awaitable<void> notify_updates_if_connected(AppState& state);
// Started for each identified peer as it attaches.
boost::asio::awaitable<void> notify_updates_task(AppState& state, Client client);

// The package side's listener: every connected identified peer hears of its
// project's updates after a listing refresh or a project change.
class PeerUpdateNotices final : public kpm::UpdateNotices {
 public:
  explicit PeerUpdateNotices(AppState& state) : state_(state) {}
  boost::asio::awaitable<void> updates_changed() override;

 private:
  AppState& state_;
};

// "chat/show" to every client without a peer identity (the games); how many
// took it. The target has passed its validation.
std::size_t show_chat_in_game(Sessions& sessions, const orvane_ipc::ChatTarget& target);

}  // namespace orvane::ipc
