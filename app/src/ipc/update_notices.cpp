#include "ipc/update_notices.hpp"

namespace orvane::ipc {

// No peer is told anything yet: the per-peer notice is not part of this build.
boost::asio::awaitable<void> notify_updates_if_connected(shell::Shell&) { co_return; }

}  // namespace orvane::ipc
