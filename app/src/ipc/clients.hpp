#pragma once
// The client registry of the local endpoint, one for the whole run
// (IpcParts::sessions), under the names the launcher uses.

#include "orvane-ipc/session/registry.hpp"

namespace orvane::ipc {

using orvane_ipc::session::ClientHandle;
using orvane_ipc::session::Sessions;
using Client = orvane_ipc::session::Client;

}  // namespace orvane::ipc
