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
inline constexpr std::uint32_t current_schema = orvane_launcher_core::session::current_schema;

using Session = orvane_launcher_core::session::Session;
using ChildToken = orvane_launcher_core::session::ChildToken;

using orvane_launcher_core::session::is_signed_in;
using orvane_launcher_core::session::load;
using orvane_launcher_core::session::migrate_retired_layout;
using orvane_launcher_core::session::save;
using orvane_launcher_core::session::set_api_base_url;
using orvane_launcher_core::session::signed_in_token;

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
