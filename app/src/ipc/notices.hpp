#pragma once
// Notices the launcher sends to connected local programs on its own: each
// identified peer hears about the package updates of its own Unity project
// (when it attaches, after every listing refresh and after every change to a
// project), and the games are asked to show a chat.

#include <boost/asio/awaitable.hpp>

#include <cstddef>

#include "ipc/clients.hpp"
#include "orvane-ipc/targets.hpp"

namespace shell {
class Shell;
}

namespace orvane::ipc {

// "kpm/updatesAvailable" to this one client when its project has updates;
// every failure ends it silently.
boost::asio::awaitable<void> notify_updates_available(shell::Shell& app, Client client);
// The same for every connected identified peer, one after another.
boost::asio::awaitable<void> notify_updates_if_connected(shell::Shell& app);
// Started for each identified peer as it attaches.
boost::asio::awaitable<void> notify_updates_task(shell::Shell& app, Client client);

// "chat/show" to every client without a peer identity (the games); how many
// took it. The target has passed its validation.
std::size_t show_chat_in_game(shell::Shell& app, const orvane_ipc::ChatTarget& target);

}  // namespace orvane::ipc
