#pragma once
// The signed-in session and its store. The credential-store entry, the
// registration with the service and the scheme registration are seams here:
// the sign-in work fills them in.

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace shell {
class Shell;
}

namespace orvane::auth {

inline constexpr std::string_view log_target = "orvane_launcher::auth";
inline constexpr std::uint32_t current_schema = 2;

struct Session {
  std::uint32_t schema = current_schema;
  std::optional<std::string> token;
  std::optional<std::string> expires_at;
  std::optional<std::string> user_handle;
  std::map<std::string, std::string> children;  // child tokens
  bool registered = false;                      // this install's session is known to the service

  friend bool operator==(const Session&, const Session&) = default;
};

// Selects the store entry of the service address in force for every later
// load, save or removal.
void set_api_base_url(std::string_view base_url);
std::string current_api_base_url();

// The stored session of the current account; nothing when there is none or
// it cannot be read. Never fails.
std::optional<Session> load();
std::expected<void, std::string> save(const Session& session);

// A session in a retired layout loses its token, expiry, child tokens and
// registered flag and moves to the current schema; true when it changed.
bool migrate_retired_layout(std::optional<Session>& session);

bool is_signed_in(const std::optional<Session>& session);

// The session seeded when sign-in is not required: memory only, never saved
// or registered.
Session placeholder_session();

// Background work of the setup hook.
boost::asio::awaitable<void> register_launcher_session(shell::Shell& app);  // a task
void register_scheme(shell::Shell& app);            // never fails, never blocks

}  // namespace orvane::auth
