#pragma once
// The plain settings commands: reading the settings, notifications, pause
// during gameplay, the bandwidth cap, the log level, a game's selected
// launch profile and branch, and the installed apps.

#include <cstdint>
#include <optional>
#include <string>

#include "core/command.hpp"
#include "core/install_control.hpp"
#include "logging/logging.hpp"
#include "settings/settings_view.hpp"

namespace orvane::settings {

inline constexpr std::uint64_t min_bandwidth_cap = 16384;
inline constexpr std::string_view bandwidth_cap_text =
    "Bandwidth cap must be at least 16 KiB/s; pass null for unlimited";
inline constexpr std::string_view empty_profile_text = "Launch profile cannot be empty";
inline constexpr std::string_view empty_branch_text = "Branch cannot be empty";

using Reply = boost::asio::awaitable<std::optional<shell::CommandReply>>;

Reply get_settings(SettingsParts parts);
Reply set_notification_settings(SettingsParts parts, bool update_available, bool download_complete);
Reply set_pause_during_gameplay(SettingsParts parts, bool enabled);
// The download cap changes only once the settings are saved.
Reply set_bandwidth_cap(SettingsParts parts, core::InstallControl installs, std::optional<std::uint64_t> cap);
Reply set_log_level(SettingsParts parts, logging::LogReload reload, std::string level);
Reply set_selected_profile(core::SettingsStore settings, std::string app_id, std::string profile_id);
Reply get_selected_profile(core::SettingsStore settings, std::string app_id);
Reply set_selected_branch(core::SettingsStore settings, std::string app_id, std::string branch);
// `fallback` is the configuration's branch.
Reply get_selected_branch(core::SettingsStore settings, std::string fallback, std::string app_id);
Reply list_apps(SettingsParts parts);

}  // namespace orvane::settings
