/*
 * Connects the page's account commands to the coroutines that do the work. Each small body picks
 * from the Call what its function needs, and the table ties that body to a command name and the
 * parts to inject.
 */
#include "auth/commands.hpp"

#include "auth/account.hpp"
#include "auth/login.hpp"
#include "core/app_state.hpp"

namespace orvane::auth {

// Being implicit, this lets the bodies below pass `*call.state` where an AuthContext is expected.
// The events, runtime, clock and hardware members are references, so what they refer to must
// outlive every copy.
AuthContext::AuthContext(const AppState& state)
    : AuthContext(state.session, state.api_endpoints, state.events(), state.runtime, *state.clock, *state.hardware) {}

namespace {

auto begin_login_body(Call& call) { return begin_login(call.app, *call.state); }
auto cancel_login_body(Call& call) { return cancel_login(call.state->session); }
auto current_session_body(Call& call) { return current_session(call.state->session); }
auto fetch_profile_body(Call& call) { return fetch_profile(*call.state); }
auto reveal_credential_body(Call& call) { return reveal_credential(*call.state, call.state->settings); }
auto logout_body(Call& call) { return logout(*call.state); }

}  // namespace

std::span<const Command> commands() {
  // Static, because the returned span only points at the array. begin_login is the one body that
  // reads `call.app`, and its row is the one with inject_handle.
  static const Command list[] = {
      command<&begin_login_body>("begin_login", Section::account, RunMode::task, inject_handle | inject_app_state),
      command<&cancel_login_body>("cancel_login", Section::account, RunMode::task, inject_app_state),
      command<&current_session_body>("current_session", Section::account, RunMode::task, inject_app_state),
      command<&fetch_profile_body>("fetch_profile", Section::account, RunMode::task, inject_app_state),
      command<&logout_body>("logout", Section::account, RunMode::task, inject_app_state),
      command<&reveal_credential_body>("reveal_credential", Section::account, RunMode::task, inject_app_state),
  };
  return list;
}

}  // namespace orvane::auth
