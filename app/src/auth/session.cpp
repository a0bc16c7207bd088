#include "auth/session.hpp"

#include "core/config.hpp"
#include "runtime/runtime.hpp"

namespace orvane::auth {

namespace {

// Session tokens of the service begin with this prefix; the placeholder adds
// a fixed marker so it can never be mistaken for a real token.
constexpr std::string_view session_token_prefix = "ovs_";
constexpr std::string_view placeholder_marker = "dev-local";
static_assert(session_token_prefix.size() + placeholder_marker.size() == 13);

// The entry of the built-in service keeps the plain account name.
static_assert(orvane_launcher_core::session::production_api_base_url == config::builtin::api_base_url);

}  // namespace

Session placeholder_session() {
  Session s;
  s.schema = current_schema;
  s.token = std::string(session_token_prefix) + std::string(placeholder_marker);
  s.user_handle = "dev";
  return s;
}

boost::asio::awaitable<std::optional<std::string>> current_token(orvane::core::SessionStore session_store) {
  auto lock = session_store.lock();
  auto session = co_await std::move(lock);
  co_return signed_in_token(*session);
}

boost::asio::awaitable<std::expected<void, platform::CredentialError>> save_stored(runtime::Runtime& rt,
                                                                                   Session session) {
  auto job = rt.blocking([&session] { return save(session); });
  co_return co_await std::move(job);
}

boost::asio::awaitable<std::expected<void, platform::CredentialError>> clear_stored(runtime::Runtime& rt) {
  auto job = rt.blocking([] { return orvane_launcher_core::session::clear(); });
  co_return co_await std::move(job);
}

}  // namespace orvane::auth
