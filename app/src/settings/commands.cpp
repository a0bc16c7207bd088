#include "settings/commands.hpp"

#include "core/app_state.hpp"

#include "settings/basic.hpp"
#include "settings/dev.hpp"
#include "settings/folders.hpp"
#include "settings/settings_view.hpp"
#include "settings/shortcuts.hpp"

namespace orvane::settings {

SettingsParts view_parts(const Call& call) {
  return {call.state->settings, call.state->installed, call.state->runtime};
}

namespace {

// Each body of this module is one entry here.
constexpr CommandBody bodies[] = {
    {"clear_ugc_cache", nullptr, &clear_ugc_cache},
    {"get_selected_branch", nullptr, &get_selected_branch},
    {"get_selected_profile", nullptr, &get_selected_profile},
    {"get_settings", nullptr, &get_settings},
    {"list_apps", nullptr, &list_apps},
    {"proposed_install_dir", nullptr, &proposed_install_dir},
    {"set_bandwidth_cap", nullptr, &set_bandwidth_cap},
    {"set_default_install_dir", nullptr, &set_default_install_dir},
    {"set_desktop_shortcuts", &set_desktop_shortcuts},
    {"set_dev_endpoint", nullptr, &set_dev_endpoint},
    {"set_dev_mode", &set_dev_mode},
    {"set_log_level", nullptr, &set_log_level},
    {"set_notification_settings", nullptr, &set_notification_settings},
    {"set_pause_during_gameplay", nullptr, &set_pause_during_gameplay},
    {"set_selected_branch", nullptr, &set_selected_branch},
    {"set_selected_profile", nullptr, &set_selected_profile},
    {"set_start_menu_shortcuts", &set_start_menu_shortcuts},
    {"set_steamvr_library", &set_steamvr_library},
    {"set_ugc_cache_dir", nullptr, &set_ugc_cache_dir},
};

}  // namespace

std::span<const CommandBody> commands() { return bodies; }

}  // namespace orvane::settings
