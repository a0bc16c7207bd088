#pragma once
// The client registry of the local endpoint, one for the whole run
// (IpcParts::sessions), under the names the launcher uses.

#include <type_traits>

#include "ipc/clients_fwd.hpp"
#include "orvane-ipc/session/registry.hpp"

namespace orvane::ipc {

static_assert(std::is_same_v<Client, orvane_ipc::session::Client>);

}  // namespace orvane::ipc
