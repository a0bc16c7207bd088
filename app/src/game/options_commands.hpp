#pragma once
// The launch options behind the page's game options: the profiles a game
// offers here, the user's options for one profile (saved only where they
// differ from the profile's own), and a dry run that shows what a launch
// would start without starting anything.

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "boundary/launch_records.hpp"
#include "game/launch.hpp"
#include "kdist-core/launch.hpp"

namespace orvane::game {

// The profile's own values as recorded (no variables expanded): the profile
// `profile_id` of `platform`, else its first; empty without one.
boundary::LaunchOverrides launch_options_view(const std::vector<kdist_core::LaunchProfile>& profiles,
                                              kdist_core::Platform platform, std::string_view profile_id);

std::optional<boundary::CustomGame> clone_custom_game(const orvane_launcher_core::settings::Settings& settings,
                                                      std::string_view game_id);
std::optional<boundary::LaunchOverrides> clone_launch_overrides(
    const orvane_launcher_core::settings::Settings& settings, std::string_view game_id, std::string_view profile_id);

boost::asio::awaitable<std::vector<boundary::ProfileChoice>> launch_profiles(LaunchStores stores, std::string game_id);
boost::asio::awaitable<boundary::LaunchOptionsView> get_launch_options(LaunchStores stores, std::string game_id,
                                                                       std::string profile_id);
// Fails with the save error's text; the change then stays in memory.
boost::asio::awaitable<std::expected<boundary::LaunchOptionsView, std::string>> set_launch_options(
    LaunchStores stores, std::string game_id, std::string profile_id, boundary::LaunchOverrides options);
boost::asio::awaitable<std::expected<boundary::LaunchOutcome, std::string>> dry_run_launch(
    LaunchStores stores, std::string game_id, boundary::LaunchRequest request);

}  // namespace orvane::game
