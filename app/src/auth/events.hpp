#pragma once
// What the page and the session's observers are told, and the one
// sign-out every caller of the service applies when the service says the
// session is over.

#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "api/error.hpp"
#include "auth/context.hpp"
#include "auth/session.hpp"
#include "boundary/session_records.hpp"

namespace orvane::auth {

inline constexpr std::string_view reason_expired = "expired";
inline constexpr std::string_view reason_banned = "banned";

boundary::SessionSummary summary_of(const Session& session);

// "login-finished", then the session store's login-finished observers.
void emit_login_finished(const AuthContext& auth, boundary::SessionSummary session, std::optional<std::string> error,
                         std::optional<std::string> warning);

// "session-changed"; the caller holds the session lock and hands the session
// in. A session that ended then reaches the session store's sign-out observers.
void emit_session_changed(const AuthContext& auth, const Session& session, std::string_view reason);

// "expired" or "banned" when the error means the session is over.
std::optional<std::string> session_gone_reason(const api::ApiError& error);

// Resets a signed-in session, clears its stored entry, ends the local
// programs' sessions and emits "session-changed", all under the session lock,
// so callers failing together sign out once. Never fails.
boost::asio::awaitable<void> sign_out_session_gone(AuthContext auth, std::string reason);

// The one rule for a failed service call: signs out when the error says the
// session is gone, and answers whether it did. Callers that go on as signed
// out use this; the others use map_error.
boost::asio::awaitable<bool> sign_out_if_session_gone(AuthContext auth, api::ApiError error);
// The error's display text, after the sign-out above.
boost::asio::awaitable<std::string> map_error(AuthContext auth, api::ApiError error);

}  // namespace orvane::auth
