#pragma once
// The launch of a game that a launch link from Steam or SteamVR asks for.
// A seam until the game launch work lands: it only notes the link.

#include <boost/asio/awaitable.hpp>

#include "steamvr/links.hpp"

namespace shell {
class Shell;
}

namespace orvane::game {

boost::asio::awaitable<void> steamvr_launch_task(shell::Shell& app, steamvr::LaunchLink link);

}  // namespace orvane::game
