#pragma once
// Browser sign-in: the attempt in flight, the sign-in URL, and the two
// callback tasks the sign-in link starts.

#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "auth/context.hpp"
#include "boundary/session_records.hpp"

namespace shell {
class Opener;
}

namespace orvane::auth {

// "<auth_url>?client=desktop&state=<state>&redirect=k-launcher%3A%2F%2Fauth&callback=code"
std::string auth_url(std::string_view sign_in_page, std::string_view state);

// Starts an attempt with a fresh state token (replacing any earlier one) and
// opens the sign-in page in the default browser. A browser that cannot be
// started is `opened` false, not an error.
boost::asio::awaitable<boundary::LoginPageState> begin_login(shell::Opener& opener, AuthContext auth);
// Forgets the attempt in flight; a later callback is dropped.
boost::asio::awaitable<void> cancel_login(orvane::core::SessionStore session);

// Warms the hardware-id cache so the sign-in does not wait for it.
boost::asio::awaitable<void> prefetch_hardware_ids(orvane_launcher_core::hardware::HardwareIdCache& hardware,
                                                   runtime::Runtime& rt, runtime::Clock& clock);

// A sign-in callback with both a code and a state.
boost::asio::awaitable<void> complete_login(AuthContext auth, std::string code, std::string state);
// A sign-in callback without a usable code or state.
boost::asio::awaitable<void> fail_login(AuthContext auth);

}  // namespace orvane::auth
