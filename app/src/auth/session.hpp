#pragma once
// The signed-in session of the launcher: the stored record and its entry
// come from the core library; this adds the placeholder session, the token
// accessor every caller uses, and the background work of the setup hook.

#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "core/session_store.hpp"
#include "orvane-launcher-core/session.hpp"

namespace runtime {
class Runtime;
}

namespace orvane::auth {

inline constexpr std::string_view log_target = "orvane_launcher::auth";
namespace core = orvane_launcher_core::session;
inline constexpr std::uint32_t current_schema = core::current_schema;

using Session = core::Session;
using ChildToken = core::ChildToken;

using core::is_signed_in;
using core::load;
using core::migrate_retired_layout;
using core::save;
using core::set_api_base_url;
using core::signed_in_token;

// The session seeded when sign-in is not required: memory only, never saved
// or registered.
Session placeholder_session();

// The usable token of the session, copied under the session lock.
boost::asio::awaitable<std::optional<std::string>> current_token(orvane::core::SessionStore session);

// The credential store blocks: these run on the runtime's blocking pool.
// Callers that hold the session lock keep it
// across, so the stored entry follows the memory.
boost::asio::awaitable<std::expected<void, platform::CredentialError>> save_stored(runtime::Runtime& rt,
                                                                                   Session session);
boost::asio::awaitable<std::expected<void, platform::CredentialError>> clear_stored(runtime::Runtime& rt);

}  // namespace orvane::auth
