#pragma once
// The launch a launch link from Steam, SteamVR or a shortcut asks for: one
// link at a time; a game that runs already is left alone; signed in, the
// game is brought up to date first and started as the page would start it;
// signed out, only the maker's game starts (it signs itself in), without a
// session channel. What cannot start is reported as a desktop notice.

#include <boost/asio/awaitable.hpp>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "links/routes.hpp"
#include "steamvr/launch_link.hpp"

namespace shell {
class Shell;
}

namespace orvane {
struct AppState;
}

namespace orvane::game::vr {

// The display name of the maker's game before it is installed.
inline constexpr std::string_view maker_game_display_name = "TOLMEK";
inline constexpr std::string_view open_launcher_text = "Open the launcher to start it.";
inline constexpr std::string_view sign_in_text = "Sign in to the launcher to start it.";

boost::asio::awaitable<void> steamvr_launch_task(shell::Shell& app, std::shared_ptr<AppState> state,
                                                 steamvr::LaunchLink link);

// Launch links, each handed to the launch task however it arrived.
links::Route launch_link_route(std::shared_ptr<AppState> state);

// Starts the launch task for the link a start handles itself, when there is one.
void take_handled_launch_link(shell::Shell& app, std::shared_ptr<AppState> state, const std::vector<std::string>& args);

}  // namespace orvane::game::vr
