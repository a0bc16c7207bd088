#pragma once
// What the local-program side keeps for the whole run: the attached programs,
// the session channel, the access grants and the game hand-offs.

#include <memory>

#include "ipc/access.hpp"
#include "ipc/clients.hpp"
#include "ipc/handoff.hpp"
#include "orvane-ipc/endpoint.hpp"

namespace shell {
class Shell;
}
namespace orvane {
struct AppState;
}

namespace orvane::ipc {

struct IpcParts {
  explicit IpcParts(runtime::Clock& clock = runtime::SystemClock::instance())
      : sessions(std::make_shared<Sessions>(clock)), handoffs(std::make_shared<Handoffs>(clock)) {}

  std::shared_ptr<Sessions> sessions;
  std::shared_ptr<orvane_ipc::endpoint::Endpoint> session_channel = std::make_shared<orvane_ipc::endpoint::Endpoint>();
  std::shared_ptr<AccessState> peer_access = std::make_shared<AccessState>();
  std::shared_ptr<Handoffs> handoffs;
};

// A sign-in moves the access grants to the new account and, once stored,
// gives the programs holding a grant a child of the new session; a session's
// end ends every attached program's session.
void observe_session(shell::Shell& app, AppState& state);

}  // namespace orvane::ipc
