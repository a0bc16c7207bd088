#pragma once
// The package manager's repository listing refresh (a seam until the package
// manager's commands land).

#include <boost/asio/awaitable.hpp>

namespace shell {
class Shell;
}

namespace orvane::kpm {

boost::asio::awaitable<void> refresh_listings_task(shell::Shell& app);

}  // namespace orvane::kpm
