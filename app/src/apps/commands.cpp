#include "apps/commands.hpp"

#include "apps/commands/basic.hpp"
#include "apps/commands/dev.hpp"
#include "apps/commands/folders.hpp"
#include "apps/commands/shortcuts.hpp"

namespace orvane::apps {

namespace {

namespace sc = settings_commands;

// Each body of this module is one entry here.
constexpr CommandBody bodies[] = {
    // The settings commands.
    {"clear_ugc_cache", nullptr, &sc::clear_ugc_cache},
    {"get_selected_branch", nullptr, &sc::get_selected_branch},
    {"get_selected_profile", nullptr, &sc::get_selected_profile},
    {"get_settings", nullptr, &sc::get_settings},
    {"list_apps", nullptr, &sc::list_apps},
    {"proposed_install_dir", nullptr, &sc::proposed_install_dir},
    {"set_bandwidth_cap", nullptr, &sc::set_bandwidth_cap},
    {"set_default_install_dir", nullptr, &sc::set_default_install_dir},
    {"set_desktop_shortcuts", &sc::set_desktop_shortcuts},
    {"set_dev_endpoint", nullptr, &sc::set_dev_endpoint},
    {"set_dev_mode", &sc::set_dev_mode},
    {"set_log_level", nullptr, &sc::set_log_level},
    {"set_notification_settings", nullptr, &sc::set_notification_settings},
    {"set_pause_during_gameplay", nullptr, &sc::set_pause_during_gameplay},
    {"set_selected_branch", nullptr, &sc::set_selected_branch},
    {"set_selected_profile", nullptr, &sc::set_selected_profile},
    {"set_start_menu_shortcuts", &sc::set_start_menu_shortcuts},
    {"set_steamvr_library", &sc::set_steamvr_library},
    {"set_ugc_cache_dir", nullptr, &sc::set_ugc_cache_dir},
};

}  // namespace

std::span<const CommandBody> commands() { return bodies; }

}  // namespace orvane::apps
