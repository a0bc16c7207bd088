#pragma once
// The launch a launch link from Steam, SteamVR or a shortcut asks for: one
// link at a time; a game that runs already is left alone; signed in, the
// game is brought up to date first and started as the page would start it;
// signed out, only the maker's game starts (it signs itself in), without a
// session channel. What cannot start is reported as a desktop notice.

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "game/launch_context.hpp"
#include "links/routes.hpp"
#include "shell/poster.hpp"
#include "steamvr/launch_link.hpp"
#include "update/context.hpp"

namespace orvane::steamvr {
struct SteamVrParts;
}

namespace orvane::game::vr {

// The display name of the maker's game before it is installed.
inline constexpr std::string_view maker_game_display_name = "TOLMEK";
inline constexpr std::string_view open_launcher_text = "Open the launcher to start it.";
inline constexpr std::string_view sign_in_text = "Sign in to the launcher to start it.";

// What the launch task reaches: the launch, the update first, and the busy
// flag of the SteamVR side. A task keeps its own copy.
struct LinkContext {
  LaunchParts launch;
  update::InstallContext update;
  std::shared_ptr<steamvr::SteamVrParts> steamvr;
};

// What the launch task takes from the window shell: the poster the game's
// exit thread reaches it through, and the application's identifier, which
// marks the launch for a stub waiting on it.
struct LinkShell {
  shell::Poster to_shell;
  std::string app_identifier;
};

boost::asio::awaitable<void> steamvr_launch_task(LinkShell shell, LinkContext context, steamvr::LaunchLink link);

// Launch links, each handed to the launch task however it arrived.
links::Route launch_link_route(LinkContext context);

// Starts the launch task for the link a start handles itself, when there is one.
void take_handled_launch_link(LinkShell shell, LinkContext context, const std::vector<std::string>& args);

// The same for a second start, whose handler is set before the shared state
// exists: until setup hands over the context, a link is dropped.
class SecondStartLinks {
 public:
  void set(LinkContext context);
  void take(LinkShell shell, const std::vector<std::string>& args);

 private:
  std::mutex mutex_;
  std::optional<LinkContext> context_;
};

}  // namespace orvane::game::vr
