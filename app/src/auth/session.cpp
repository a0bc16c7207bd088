#include "auth/session.hpp"

#include "app_state.hpp"
#include "config.hpp"

namespace orvane::auth {

namespace {

// Session tokens of the service begin with this prefix; the placeholder adds
// a fixed marker so it can never be mistaken for a real token.
constexpr std::string_view session_token_prefix = "ovs_";
constexpr std::string_view placeholder_marker = "dev-local";
static_assert(session_token_prefix.size() + placeholder_marker.size() == 13);

// The entry of the built-in service keeps the plain account name.
static_assert(core::production_api_base_url == config::builtin::api_base_url);

}  // namespace

Session placeholder_session() {
  Session s;
  s.schema = current_schema;
  s.token = std::string(session_token_prefix) + std::string(placeholder_marker);
  s.user_handle = "dev";
  return s;
}

boost::asio::awaitable<std::optional<std::string>> current_token(AppState& state) {
  auto lock = state.session->lock();
  auto session = co_await std::move(lock);
  co_return signed_in_token(*session);
}

void register_scheme(shell::Shell&) {}

}  // namespace orvane::auth
