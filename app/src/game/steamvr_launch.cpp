/*
 * A coroutine that logs the link's game and starts nothing; without an await, its co_return makes
 * it one.
 */
#include "game/steamvr_launch.hpp"

#include "logging/logging.hpp"

namespace orvane::game {

boost::asio::awaitable<void> steamvr_launch_task(shell::Shell&, steamvr::LaunchLink link) {
  LOG_DEBUG(steamvr::log_target, "launch link received; launching from links is not available in this build",
            {{"game", link.game}});
  co_return;
}

}  // namespace orvane::game
