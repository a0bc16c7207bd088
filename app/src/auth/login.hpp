#pragma once
// Browser sign-in: the attempt in flight, the sign-in URL, and the two
// callback tasks the deep-link router starts.

#include <boost/asio/awaitable.hpp>

#include <string>
#include <string_view>

namespace shell {
class Shell;
}

namespace orvane::auth {

// "<auth_url>?client=desktop&state=<state>&redirect=k-launcher%3A%2F%2Fauth&callback=code"
std::string auth_url(std::string_view sign_in_page, std::string_view state);

// A sign-in callback with both a code and a state.
boost::asio::awaitable<void> complete_login(shell::Shell& app, std::string code, std::string state);
// A sign-in callback without a usable code or state.
boost::asio::awaitable<void> fail_login(shell::Shell& app);

}  // namespace orvane::auth
