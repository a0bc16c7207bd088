#pragma once
// The program a connected client is, as a child session names it: the game
// by its app id, an identified peer by its Unity project or its image.

#include "auth/child_session.hpp"
#include "ipc/clients.hpp"

namespace orvane::ipc {

auth::ChildClient child_client_from_peer(const ClientHandle& client);

}  // namespace orvane::ipc
