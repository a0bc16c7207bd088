#pragma once
// Child sessions: tokens the service mints on the launcher's session for one
// local program, cached in the session so a program gets the same token while
// it is fresh. The launcher's own token never leaves the process.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <variant>

#include <boost/asio/awaitable.hpp>

#include "auth/context.hpp"
#include "boundary/ipc_records.hpp"
#include "boundary/session_records.hpp"

namespace orvane::auth {

// The program a child token is for.
struct ChildAppId {
  std::string app_id;
};
struct ChildProjectPath {
  std::string path;
};
struct ChildImage {
  std::string image;
  std::string signer;
};
using ChildClient = std::variant<ChildAppId, ChildProjectPath, ChildImage>;

// "app:{id}", "project:{path}" or "image:{image}|{signer}".
std::string cache_key(const ChildClient& client);
// Variant name and data, for the `client` log field.
std::string debug_form(const ChildClient& client);

boundary::ChildClientInput child_client_input(const ChildClient& client, const std::optional<std::string>& name);

using MintError = boundary::MintError;

struct MintedToken {
  std::string token;
  std::int64_t expires_at = 0;  // Unix seconds
  friend bool operator==(const MintedToken&, const MintedToken&) = default;
};

// A cached child with at least a day left is served as it is; otherwise (or
// with `force`) a new one is minted and cached.
boost::asio::awaitable<std::expected<MintedToken, MintError>> child_session_token(AuthContext auth, ChildClient client,
                                                                                  std::optional<std::string> name,
                                                                                  bool force);

// Registers the install's session with the service once per session.
boost::asio::awaitable<void> register_launcher_session(AuthContext auth);
// Starts register_launcher_session detached and returns at once.
void spawn_register_launcher_session(AuthContext auth);

}  // namespace orvane::auth
