/*
 * Binds the settings commands' names to the functions that carry them out. A table entry gives a
 * command its name, run mode, injected parts, named parameters and answer type, and points to a
 * small body function. The body picks what its handler needs out of the call's application state,
 * adds the page's arguments and returns what the handler returns. A new command needs both a body
 * and an entry, and their parameters must agree in order and type.
 */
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

// Filled by position: settings, installed games, runtime. The order must follow SettingsParts.
SettingsParts view_parts(const Call& call) {
  return {call.state->settings, call.state->installed, call.state->runtime};
}

// The same three parts as view_parts, followed by the shortcut parts, which the state looks up by
// their type.
shortcuts::Pass shortcut_pass(const Call& call) {
  const AppState& state = *call.state;
  return {state.settings, state.installed, state.runtime, state.shared_part<shortcuts::ShortcutParts>()};
}

// The bodies are plain functions, not coroutines: they read the call at once, and `auto` passes on
// the handler's own return type.
auto clear_ugc_cache_body(Call& call) { return clear_ugc_cache(view_parts(call)); }

// The configured branch goes along as the fallback for a game without a choice, which is why the
// entry promises a plain text.
auto get_selected_branch_body(Call& call, std::string app_id) {
  return get_selected_branch(call.state->settings, call.state->config->content.branch, std::move(app_id));
}

// There is no configured profile to fall back on, so the entry's answer type is an optional text.
auto get_selected_profile_body(Call& call, std::string app_id) {
  return get_selected_profile(call.state->settings, std::move(app_id));
}

auto get_settings_body(Call& call) { return get_settings(view_parts(call)); }

auto list_apps_body(Call& call) { return list_apps(view_parts(call)); }

// Answers with a text rather than the settings view, so it takes the two stores directly and no
// view parts.
auto proposed_install_dir_body(Call& call, std::string app_id) {
  return proposed_install_dir(call.state->settings, call.state->installed, std::move(app_id));
}

// The install control goes along because the handler also sets the new cap on its limiter.
auto set_bandwidth_cap_body(Call& call, std::optional<std::uint64_t> bytes_per_sec) {
  return set_bandwidth_cap(view_parts(call), call.state->installs, bytes_per_sec);
}

auto set_default_install_dir_body(Call& call, std::string path) {
  return set_default_install_dir(view_parts(call), std::move(path));
}

// Needs both bundles: the view parts and the shortcut pass, drawn from the same state.
auto set_desktop_shortcuts_body(Call& call, bool enabled) {
  return set_desktop_shortcuts(view_parts(call), shortcut_pass(call), enabled);
}

// The address is optional, so a call without one reaches the handler as an empty value, distinct
// from an empty text.
auto set_dev_endpoint_body(Call& call, std::optional<std::string> base_url) {
  return set_dev_endpoint(view_parts(call), call.state->session, call.state->api_endpoints, std::move(base_url));
}

// Dereferences peer_access, so the IPC parts must be in the state and hold it before this command
// can run.
auto set_dev_mode_body(Call& call, bool enabled) {
  return set_dev_mode(view_parts(call), call.events(), *call.state->part<ipc::IpcParts>().peer_access, enabled);
}

// The level passes as sent; the handler trims it before the reload.
auto set_log_level_body(Call& call, std::string level) {
  return set_log_level(view_parts(call), call.state->log_reload, std::move(level));
}

// Two flags of one type: swapping them here or in the entry would still compile and store each
// under the other's setting. The order is update first, download second.
auto set_notification_settings_body(Call& call, bool update_available, bool download_complete) {
  return set_notification_settings(view_parts(call), update_available, download_complete);
}

auto set_pause_during_gameplay_body(Call& call, bool enabled) {
  return set_pause_during_gameplay(view_parts(call), enabled);
}

// Both arguments are texts, so their order matters here too: the app id is the map's key and the
// branch its value.
auto set_selected_branch_body(Call& call, std::string app_id, std::string branch) {
  return set_selected_branch(call.state->settings, std::move(app_id), std::move(branch));
}

// As with the branch: the app id comes first, as the key the profile is stored under.
auto set_selected_profile_body(Call& call, std::string app_id, std::string profile_id) {
  return set_selected_profile(call.state->settings, std::move(app_id), std::move(profile_id));
}

// Takes the same pass as the desktop shortcuts; the two commands differ in the handler they reach.
auto set_start_menu_shortcuts_body(Call& call, bool enabled) {
  return set_start_menu_shortcuts(view_parts(call), shortcut_pass(call), enabled);
}

// The SteamVR parts are looked up by type, so they must have been put in the state before the
// command runs.
auto set_steamvr_library_body(Call& call, bool enabled) {
  return set_steamvr_library(view_parts(call), call.state->part<steamvr::SteamVrParts>(), enabled);
}

// The path is handed on as text, neither trimmed nor checked here.
auto set_ugc_cache_dir_body(Call& call, std::string path) {
  return set_ugc_cache_dir(view_parts(call), std::move(path));
}

}  // namespace

std::span<const Command> commands() {
  // set_dev_mode and set_steamvr_library are the two entries marked blocking. A task entry with
  // slow work has to move it off itself, as set_log_level and list_apps do with the blocking pool.
  constexpr auto task = RunMode::task;
  constexpr auto blocking = RunMode::blocking;
  constexpr unsigned state = inject_app_state;
  // The injected parts are bit flags, joined with |. The two shortcut commands and set_dev_mode
  // ask for the handle as well as the state.
  constexpr unsigned handle_and_state = inject_handle | inject_app_state;
  // The params of an entry stand in the order of its body's arguments after the call: "appId" then
  // "branch" fill app_id and branch. The quoted names are those the page uses, so renaming one
  // breaks its callers.
  static const Command list[] = {
      command<&clear_ugc_cache_body>("clear_ugc_cache", Section::games, task, state).answers<boundary::SettingsView>(),
      command<&get_selected_branch_body>("get_selected_branch", Section::games, task, state,
                                         param<std::string>("appId"))
          .answers<std::string>(),
      command<&get_selected_profile_body>("get_selected_profile", Section::games, task, state,
                                          param<std::string>("appId"))
          .answers<std::optional<std::string>>(),
      command<&get_settings_body>("get_settings", Section::games, task, state).answers<boundary::SettingsView>(),
      command<&list_apps_body>("list_apps", Section::games, task, state)
          .answers<std::vector<boundary::InstalledAppView>>(),
      command<&proposed_install_dir_body>("proposed_install_dir", Section::games, task, state,
                                          param<std::string>("appId"))
          .answers<std::string>(),
      command<&set_bandwidth_cap_body>("set_bandwidth_cap", Section::games, task, state,
                                       param<std::optional<std::uint64_t>>("bytesPerSec"))
          .answers<boundary::SettingsView>(),
      command<&set_default_install_dir_body>("set_default_install_dir", Section::games, task, state,
                                             param<std::string>("path"))
          .answers<boundary::SettingsView>(),
      command<&set_desktop_shortcuts_body>("set_desktop_shortcuts", Section::games, task, handle_and_state,
                                           param<bool>("enabled"))
          .answers<boundary::SettingsView>(),
      command<&set_dev_endpoint_body>("set_dev_endpoint", Section::games, task, state,
                                      param<std::optional<std::string>>("baseUrl"))
          .answers<boundary::SettingsView>(),
      command<&set_dev_mode_body>("set_dev_mode", Section::games, blocking, handle_and_state, param<bool>("enabled"))
          .answers<boundary::SettingsView>(),
      command<&set_log_level_body>("set_log_level", Section::games, task, state, param<std::string>("level"))
          .answers<boundary::SettingsView>(),
      command<&set_notification_settings_body>("set_notification_settings", Section::games, task, state,
                                               param<bool>("updateAvailable"), param<bool>("downloadComplete"))
          .answers<boundary::SettingsView>(),
      command<&set_pause_during_gameplay_body>("set_pause_during_gameplay", Section::games, task, state,
                                               param<bool>("enabled"))
          .answers<boundary::SettingsView>(),
      command<&set_selected_branch_body>("set_selected_branch", Section::games, task, state,
                                         param<std::string>("appId"), param<std::string>("branch"))
          .answers<std::string>(),
      command<&set_selected_profile_body>("set_selected_profile", Section::games, task, state,
                                          param<std::string>("appId"), param<std::string>("profileId"))
          .answers<std::string>(),
      command<&set_start_menu_shortcuts_body>("set_start_menu_shortcuts", Section::games, task, handle_and_state,
                                              param<bool>("enabled"))
          .answers<boundary::SettingsView>(),
      command<&set_steamvr_library_body>("set_steamvr_library", Section::games, blocking, state, param<bool>("enabled"))
          .answers<boundary::SettingsView>(),
      command<&set_ugc_cache_dir_body>("set_ugc_cache_dir", Section::games, task, state, param<std::string>("path"))
          .answers<boundary::SettingsView>(),
  };
  // The span points into the static array, which is built on the first call and lives until the
  // program ends. A plain local array would leave it dangling.
  return list;
}

}  // namespace orvane::settings
