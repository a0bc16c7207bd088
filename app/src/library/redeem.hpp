#pragma once
// Redeeming an entitlement code typed into the page: the service decides what
// the code grants; the launcher only refuses a blank code and a signed-out user.

#include <expected>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "auth/context.hpp"
#include "boundary/library_records.hpp"

namespace orvane::library::redeem {

inline constexpr std::string_view empty_code_text = "Enter a code to redeem.";
inline constexpr std::string_view sign_in_text = "Sign in to redeem a code.";

// The code is trimmed of Unicode white space and sent once; every failure of
// the service is its display text, after the sign-out a session-gone reply asks for.
boost::asio::awaitable<std::expected<boundary::EntitlementRedemption, std::string>> redeem_entitlement_code(
    auth::AuthContext auth, std::string code);

}  // namespace orvane::library::redeem
