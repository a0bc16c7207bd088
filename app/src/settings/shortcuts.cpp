#include "settings/shortcuts.hpp"

#include <exception>

#include "core/app_state.hpp"
#include "settings/settings_view.hpp"
#include "steamvr/parts.hpp"
#include "runtime/runtime.hpp"
#include "shortcuts/set_enabled.hpp"
#include "steamvr/registration.hpp"

namespace orvane::settings {

namespace {

std::optional<shell::CommandReply> apply_shortcut_settings(Call& call, shortcuts::Kind kind) {
  AppState& state = *call.state;
  runtime::Runtime* rt = &call.runtime();
  auto applied = rt->block_on(shortcuts::set_enabled(
      shortcuts::Pass{state.settings, state.installed, state.runtime, state.shortcuts_shared()}, kind, call.get<bool>("enabled")));
  if (!applied) return shell::CommandReply::error_text(applied.error());
  return current_view_blocking(view_parts(call));
}

}  // namespace

std::optional<shell::CommandReply> set_desktop_shortcuts(Call& call) {
  return apply_shortcut_settings(call, shortcuts::Kind::desktop);
}

std::optional<shell::CommandReply> set_start_menu_shortcuts(Call& call) {
  return apply_shortcut_settings(call, shortcuts::Kind::start_menu);
}

std::optional<shell::CommandReply> set_steamvr_library(Call& call) {
  AppState& state = *call.state;
  const bool enabled = call.get<bool>("enabled");
  {
    auto s = state.settings.lock_blocking();
    s->steamvr_library = enabled;
    if (auto saved = save_settings(*s); !saved) return shell::CommandReply::error_text(saved.error());
  }
  // The registration logs its own outcome; only a job that breaks reaches the page.
  try {
    (void)steamvr::register_with_steamvr(state.steamvr(), enabled);
  } catch (const std::exception& e) {
    return shell::CommandReply::error_text(std::string(e.what()));
  }
  return current_view_blocking(view_parts(call));
}

}  // namespace orvane::settings
