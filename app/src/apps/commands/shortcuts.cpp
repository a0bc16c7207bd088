#include "apps/commands/shortcuts.hpp"

#include <exception>

#include "app_state.hpp"
#include "apps/commands/settings_view.hpp"
#include "runtime/runtime.hpp"
#include "shortcuts/set_enabled.hpp"
#include "steamvr/links.hpp"

namespace orvane::apps::settings_commands {

namespace {

std::optional<shell::CommandReply> apply_shortcut_settings(Call& call, shortcuts::Kind kind) {
  AppState& state = *call.state;
  auto rt = call.app.state<runtime::Runtime>();
  auto applied = rt->block_on(shortcuts::set_enabled(call.app, kind, call.get<bool>("enabled")));
  if (!applied) return shell::CommandReply::error_text(applied.error());
  return current_view_blocking(state);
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
    auto s = state.settings->lock_blocking();
    s->steamvr_library = enabled;
    if (auto saved = save_settings(*s); !saved) return shell::CommandReply::error_text(saved.error());
  }
  // The registration logs its own outcome; only a job that breaks reaches the page.
  try {
    (void)steamvr::register_with_steamvr(enabled);
  } catch (const std::exception& e) {
    return shell::CommandReply::error_text(std::string(e.what()));
  }
  return current_view_blocking(state);
}

}  // namespace orvane::apps::settings_commands
