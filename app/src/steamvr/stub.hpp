#pragma once
// The launch-link stub: a process started with a launch link (and without
// --handle-launch-link) hands the link to the launcher instead of becoming
// one. Finding the link is here; the hand-off and the wait for the game are
// a seam until the SteamVR work lands.

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "steamvr/links.hpp"

namespace orvane::steamvr::stub {

inline constexpr std::string_view handle_flag = "--handle-launch-link";

// The first launch link after the program path, unless --handle-launch-link
// is among the arguments (that process starts as a launcher).
std::optional<std::string> stub_link(const std::vector<std::string>& args);

// Hands the link to a running launcher or starts one, then waits for the game.
std::expected<void, std::string> hand_off(std::string_view app_id, const std::string& link, const LaunchLink& parsed);

// True when this process was the stub and its work is done (the caller ends
// the process); false when it starts as a launcher. Never fails: every
// failure ends in "steam launch: gave up".
bool run(std::string_view app_id, const std::vector<std::string>& args);

}  // namespace orvane::steamvr::stub
