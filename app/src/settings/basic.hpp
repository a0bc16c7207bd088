#pragma once
// The plain settings commands: reading the settings, notifications, pause
// during gameplay, the bandwidth cap, the log level, a game's selected
// launch profile and branch, and the installed apps.

#include "core/command.hpp"

namespace orvane::settings {

inline constexpr std::uint64_t min_bandwidth_cap = 16384;
inline constexpr std::string_view bandwidth_cap_text = "Bandwidth cap must be at least 16 KiB/s; pass null for unlimited";
inline constexpr std::string_view empty_profile_text = "Launch profile cannot be empty";
inline constexpr std::string_view empty_branch_text = "Branch cannot be empty";

using Reply = boost::asio::awaitable<std::optional<shell::CommandReply>>;

Reply get_settings(Call& call);
Reply set_notification_settings(Call& call);
Reply set_pause_during_gameplay(Call& call);
Reply set_bandwidth_cap(Call& call);
Reply set_log_level(Call& call);
Reply set_selected_profile(Call& call);
Reply get_selected_profile(Call& call);
Reply set_selected_branch(Call& call);
Reply get_selected_branch(Call& call);
Reply list_apps(Call& call);

}  // namespace orvane::settings
