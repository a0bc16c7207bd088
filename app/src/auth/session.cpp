#include "auth/session.hpp"

#include <mutex>
#include <shared_mutex>

namespace orvane::auth {

namespace {

// Session tokens of the service begin with this prefix; the placeholder adds
// a fixed marker so it can never be mistaken for a real token.
constexpr std::string_view session_token_prefix = "ovs_";
constexpr std::string_view placeholder_marker = "dev-local";
static_assert(session_token_prefix.size() + placeholder_marker.size() == 13);

std::shared_mutex account_mutex;
std::string account_base_url;

}  // namespace

void set_api_base_url(std::string_view base_url) {
  std::unique_lock lock(account_mutex);
  account_base_url = std::string(base_url);
}

std::string current_api_base_url() {
  std::shared_lock lock(account_mutex);
  return account_base_url;
}

std::optional<Session> load() { return std::nullopt; }

std::expected<void, std::string> save(const Session&) {
  return std::unexpected(std::string("the session store is not available in this build"));
}

bool migrate_retired_layout(std::optional<Session>& session) {
  if (!session || session->schema >= current_schema) return false;
  session->token.reset();
  session->expires_at.reset();
  session->children.clear();
  session->registered = false;
  session->schema = current_schema;
  return true;
}

bool is_signed_in(const std::optional<Session>& session) {
  return session && session->token && !session->token->empty();
}

Session placeholder_session() {
  Session s;
  s.schema = current_schema;
  s.token = std::string(session_token_prefix) + std::string(placeholder_marker);
  s.user_handle = "dev";
  return s;
}

boost::asio::awaitable<void> register_launcher_session(shell::Shell&) { co_return; }
void register_scheme(shell::Shell&) {}

}  // namespace orvane::auth
