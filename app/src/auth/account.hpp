#pragma once
// The page's commands that read and end the signed-in session.

#include <expected>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "auth/context.hpp"
#include "boundary/session_records.hpp"
#include "core/settings_store.hpp"

namespace orvane::auth {

// What the launcher holds locally.
boost::asio::awaitable<boundary::SessionSummary> current_session(orvane::core::SessionStore session);

// The signed-in user's profile from the service. A session the service no
// longer accepts is signed out before the error is returned.
boost::asio::awaitable<std::expected<boundary::Profile, std::string>> fetch_profile(AuthContext auth);

// Developer aid: a child token for "developer", minted or reused; none when
// signed out.
boost::asio::awaitable<std::expected<std::optional<std::string>, std::string>> reveal_credential(
    AuthContext auth, orvane::core::SettingsStore settings);

// Ends the session on the service (best effort) and locally. Fails only when
// the stored entry cannot be cleared, and then changes nothing locally.
boost::asio::awaitable<std::expected<void, std::string>> logout(AuthContext auth);

}  // namespace orvane::auth
