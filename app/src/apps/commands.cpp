#include "apps/commands.hpp"

#include "apps/relocate.hpp"
#include "apps/uninstall.hpp"
#include "core/app_state.hpp"

namespace orvane::apps {

namespace {

shortcuts::Pass pass_of(const Call& call) {
  const AppState& state = *call.state;
  return {state.settings, state.installed, state.runtime, state.shared_part<shortcuts::ShortcutParts>()};
}

auto uninstall_app_body(Call& call, std::string app_id) { return uninstall_app(pass_of(call), std::move(app_id)); }

auto relocate_installed_app_body(Call& call, std::string app_id, std::string parent_dir) {
  return relocate_installed_app(call.events(), pass_of(call), call.state->installs, std::move(app_id),
                                std::move(parent_dir));
}

}  // namespace

std::span<const Command> commands() {
  static const Command list[] = {
      command<&relocate_installed_app_body>("relocate_installed_app", Section::games, RunMode::task,
                                            inject_handle | inject_app_state, param<std::string>("appId"),
                                            param<std::string>("parentDir")),
      command<&uninstall_app_body>("uninstall_app", Section::games, RunMode::task, inject_handle | inject_app_state,
                                   param<std::string>("appId")),
  };
  return list;
}

}  // namespace orvane::apps
