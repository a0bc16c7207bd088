#pragma once
// The client registry's names without its definition, for headers that only
// hold or pass clients; using one takes ipc/clients.hpp.

#include <memory>

namespace orvane_ipc::session {
class ClientHandle;
class Sessions;
}  // namespace orvane_ipc::session

namespace orvane::ipc {

using orvane_ipc::session::ClientHandle;
using orvane_ipc::session::Sessions;
// orvane_ipc::session::Client (ipc/clients.hpp checks that they agree).
using Client = std::shared_ptr<ClientHandle>;

}  // namespace orvane::ipc
