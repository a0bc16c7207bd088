#include "ipc/parts.hpp"

#include "core/app_state.hpp"
#include "ipc/child_refresh.hpp"

namespace orvane::ipc {

void observe_session(shell::Shell& app, AppState& state) {
  std::shared_ptr<IpcParts> parts = state.ipc_shared();
  state.session.on_signed_in(
      [&app, parts](const std::optional<std::string>& account) { parts->peer_access->account_signed_in(app, account); });
  // The state outlives its observers; holding a copy of its parts here would
  // keep the session store alive through its own observer list.
  state.session.on_session_started([&state, parts] { return refresh_granted_clients(state, parts->sessions); });
  state.session.on_signed_out([parts](std::string_view reason) { parts->sessions->end_all(reason); });
}

}  // namespace orvane::ipc
