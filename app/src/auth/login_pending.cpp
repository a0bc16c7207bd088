// TEMPORARY: stands in for the sign-in callbacks until they are merged.
#include "auth/login.hpp"

namespace orvane::auth {
boost::asio::awaitable<void> complete_login(shell::Shell&, std::string, std::string) { co_return; }
boost::asio::awaitable<void> fail_login(shell::Shell&) { co_return; }
}  // namespace orvane::auth
