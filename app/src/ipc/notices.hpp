#pragma once
// Notices the launcher sends to connected local programs on its own: each
// identified peer hears about the package updates of its own Unity project
// (when it attaches, after every listing refresh and after every change to a
// project), and the games are asked to show a chat.

#include <cstddef>
#include <memory>

#include <boost/asio/awaitable.hpp>

#include "ipc/clients_fwd.hpp"
#include "ipc/context.hpp"
#include "kpm/update_notices.hpp"

namespace orvane_ipc {
struct ChatTarget;
}

namespace orvane::ipc {

struct IpcParts;

// "kpm/updatesAvailable" to this one client when its project has updates;
// every failure ends it silently.
boost::asio::awaitable<void> notify_updates_available(IpcContext context, std::shared_ptr<Sessions> sessions,
                                                      Client client);
// The same for every connected identified peer, one after another.
boost::asio::awaitable<void> notify_updates_if_connected(IpcContext context, std::shared_ptr<Sessions> sessions);
// Started for each identified peer as it attaches.
boost::asio::awaitable<void> notify_updates_task(IpcContext context, std::shared_ptr<Sessions> sessions, Client client);

// The package side's listener: every connected identified peer hears of its
// project's updates after a listing refresh or a project change; nobody
// does once the launcher is stopping. The parts outlive the package side's
// parts, which hold the listener.
class PeerUpdateNotices final : public kpm::UpdateNotices {
 public:
  explicit PeerUpdateNotices(IpcParts& parts) : parts_(parts) {}
  boost::asio::awaitable<void> updates_changed() override;

 private:
  IpcParts& parts_;
};

// "chat/show" to every client without a peer identity (the games); how many
// took it. The target has passed its validation.
std::size_t show_chat_in_game(Sessions& sessions, const orvane_ipc::ChatTarget& target);

}  // namespace orvane::ipc
