#include "settings/commands.hpp"

#include "core/app_state.hpp"
#include "ipc/parts.hpp"
#include "settings/basic.hpp"
#include "settings/dev.hpp"
#include "settings/folders.hpp"
#include "settings/settings_view.hpp"
#include "settings/shortcuts.hpp"

namespace orvane::settings {

namespace {

using Awaiting = boost::asio::awaitable<std::optional<shell::CommandReply>>;
using Answer = std::optional<shell::CommandReply>;

SettingsParts view_parts(const Call& call) {
  return {call.state->settings, call.state->installed, call.state->runtime};
}

shortcuts::Pass shortcut_pass(const Call& call) {
  const AppState& state = *call.state;
  return {state.settings, state.installed, state.runtime, state.shortcuts_shared()};
}

Awaiting clear_ugc_cache_body(Call& call) { return clear_ugc_cache(view_parts(call)); }

Awaiting get_selected_branch_body(Call& call) {
  return get_selected_branch(call.state->settings, call.state->config->content.branch, call.get<std::string>("appId"));
}

Awaiting get_selected_profile_body(Call& call) {
  return get_selected_profile(call.state->settings, call.get<std::string>("appId"));
}

Awaiting get_settings_body(Call& call) { return get_settings(view_parts(call)); }

Awaiting list_apps_body(Call& call) { return list_apps(view_parts(call)); }

Awaiting proposed_install_dir_body(Call& call) {
  return proposed_install_dir(call.state->settings, call.get<std::string>("appId"));
}

Awaiting set_bandwidth_cap_body(Call& call) {
  return set_bandwidth_cap(view_parts(call), call.state->installs, call.get<std::optional<std::uint64_t>>("bytesPerSec"));
}

Awaiting set_default_install_dir_body(Call& call) {
  return set_default_install_dir(view_parts(call), call.get<std::string>("path"));
}

Answer set_desktop_shortcuts_body(Call& call) {
  return set_desktop_shortcuts(view_parts(call), shortcut_pass(call), call.get<bool>("enabled"));
}

Awaiting set_dev_endpoint_body(Call& call) {
  return set_dev_endpoint(view_parts(call), call.state->session, call.state->api_endpoints, call.opt_text("baseUrl"));
}

Answer set_dev_mode_body(Call& call) {
  return set_dev_mode(view_parts(call), call.app, *call.state->ipc().peer_access, call.get<bool>("enabled"));
}

Awaiting set_log_level_body(Call& call) {
  return set_log_level(view_parts(call), call.state->log_reload, call.get<std::string>("level"));
}

Awaiting set_notification_settings_body(Call& call) {
  return set_notification_settings(view_parts(call), call.get<bool>("updateAvailable"), call.get<bool>("downloadComplete"));
}

Awaiting set_pause_during_gameplay_body(Call& call) {
  return set_pause_during_gameplay(view_parts(call), call.get<bool>("enabled"));
}

Awaiting set_selected_branch_body(Call& call) {
  return set_selected_branch(call.state->settings, call.get<std::string>("appId"), call.get<std::string>("branch"));
}

Awaiting set_selected_profile_body(Call& call) {
  return set_selected_profile(call.state->settings, call.get<std::string>("appId"), call.get<std::string>("profileId"));
}

Answer set_start_menu_shortcuts_body(Call& call) {
  return set_start_menu_shortcuts(view_parts(call), shortcut_pass(call), call.get<bool>("enabled"));
}

Answer set_steamvr_library_body(Call& call) {
  return set_steamvr_library(view_parts(call), call.state->steamvr(), call.get<bool>("enabled"));
}

Awaiting set_ugc_cache_dir_body(Call& call) { return set_ugc_cache_dir(view_parts(call), call.get<std::string>("path")); }

// Each body of this module is one entry here.
constexpr CommandBody bodies[] = {
    {"clear_ugc_cache", nullptr, &clear_ugc_cache_body},
    {"get_selected_branch", nullptr, &get_selected_branch_body},
    {"get_selected_profile", nullptr, &get_selected_profile_body},
    {"get_settings", nullptr, &get_settings_body},
    {"list_apps", nullptr, &list_apps_body},
    {"proposed_install_dir", nullptr, &proposed_install_dir_body},
    {"set_bandwidth_cap", nullptr, &set_bandwidth_cap_body},
    {"set_default_install_dir", nullptr, &set_default_install_dir_body},
    {"set_desktop_shortcuts", &set_desktop_shortcuts_body},
    {"set_dev_endpoint", nullptr, &set_dev_endpoint_body},
    {"set_dev_mode", &set_dev_mode_body},
    {"set_log_level", nullptr, &set_log_level_body},
    {"set_notification_settings", nullptr, &set_notification_settings_body},
    {"set_pause_during_gameplay", nullptr, &set_pause_during_gameplay_body},
    {"set_selected_branch", nullptr, &set_selected_branch_body},
    {"set_selected_profile", nullptr, &set_selected_profile_body},
    {"set_start_menu_shortcuts", &set_start_menu_shortcuts_body},
    {"set_steamvr_library", &set_steamvr_library_body},
    {"set_ugc_cache_dir", nullptr, &set_ugc_cache_dir_body},
};

}  // namespace

std::span<const CommandBody> commands() { return bodies; }

}  // namespace orvane::settings
