#include "auth/commands.hpp"

#include "core/app_state.hpp"
#include "auth/account.hpp"
#include "auth/login.hpp"

namespace orvane::auth {

AuthContext::AuthContext(const AppState& state)
    : AuthContext(state.session, state.api_endpoints, state.events(), state.runtime, *state.clock, *state.hardware) {}

namespace {

boost::asio::awaitable<std::optional<shell::CommandReply>> begin_login_body(Call& call) {
  auto work = begin_login(call.app, *call.state);
  const boundary::LoginPageState page = co_await std::move(work);
  co_return record_reply(page);
}

boost::asio::awaitable<std::optional<shell::CommandReply>> cancel_login_body(Call& call) {
  auto work = cancel_login(call.state->session);
  co_await std::move(work);
  co_return json_reply("null");
}

boost::asio::awaitable<std::optional<shell::CommandReply>> current_session_body(Call& call) {
  auto work = current_session(call.state->session);
  const boundary::SessionSummary summary = co_await std::move(work);
  co_return record_reply(summary);
}

boost::asio::awaitable<std::optional<shell::CommandReply>> fetch_profile_body(Call& call) {
  auto work = fetch_profile(*call.state);
  auto profile = co_await std::move(work);
  if (!profile) co_return shell::CommandReply::error_text(profile.error());
  co_return record_reply(*profile);
}

boost::asio::awaitable<std::optional<shell::CommandReply>> reveal_credential_body(Call& call) {
  auto work = reveal_credential(*call.state, call.state->settings);
  auto token = co_await std::move(work);
  if (!token) co_return shell::CommandReply::error_text(token.error());
  co_return record_reply(*token);
}

boost::asio::awaitable<std::optional<shell::CommandReply>> logout_body(Call& call) {
  auto work = logout(*call.state);
  auto done = co_await std::move(work);
  if (!done) co_return shell::CommandReply::error_text(done.error());
  co_return json_reply("null");
}

constexpr CommandBody bodies[] = {
    {"begin_login", nullptr, &begin_login_body},
    {"cancel_login", nullptr, &cancel_login_body},
    {"current_session", nullptr, &current_session_body},
    {"fetch_profile", nullptr, &fetch_profile_body},
    {"logout", nullptr, &logout_body},
    {"reveal_credential", nullptr, &reveal_credential_body},
};

}  // namespace

std::span<const CommandBody> commands() { return bodies; }

}  // namespace orvane::auth
