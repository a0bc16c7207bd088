/*
 * Binds the page's game-update commands to the functions that do the work. Each body takes the
 * Call and the decoded arguments, picks what it needs out of the Call's state and hands back the
 * result of one update function. The checking and installing bodies pass a whole InstallContext,
 * the others only the stores or controls they use.
 */
#include "update/commands.hpp"

#include "core/app_state.hpp"
#include "logging/logging.hpp"
#include "runtime/runtime.hpp"
#include "update/install_task.hpp"
#include "update/manifests.hpp"
#include "update/update_check.hpp"

namespace orvane::update {

// The values are in InstallContext's member order, because the braces fill it by position. The
// clock and hardware pointers are dereferenced here, so both must be set before a command runs.
InstallContext install_context(const AppState& state) {
  return {state.session,
          state.api_endpoints,
          state.settings,
          state.installed,
          state.installs,
          state.events(),
          state.runtime,
          *state.clock,
          *state.hardware,
          state.config->content.branch,
          state.shared_part<update::UpdateParts>(),
          state.shared_part<shortcuts::ShortcutParts>()};
}

namespace {

// A call without "fresh" counts as false.
auto check_for_updates_body(Call& call, std::string game_id, std::optional<bool> fresh) {
  return check_game_update(install_context(*call.state), std::move(game_id), fresh.value_or(false));
}

// Tasks: their file and process work moves to the blocking pool inside.
auto install_updates_body(Call& call, std::string game_id, std::string display_name) {
  return install_game(install_context(*call.state), std::move(game_id), std::move(display_name));
}

auto running_games_body(Call& call, std::vector<std::string> game_ids) {
  return running_games(call.state->installed, call.state->settings, call.state->runtime, std::move(game_ids));
}

auto cancel_install_body(Call& call, bool discard) { return cancel_install(call.state->installs, discard); }

auto discard_partial_install_body(Call& call, std::string game_id) {
  return discard_partial_install(call.state->installed, call.state->settings, std::move(game_id));
}

}  // namespace

std::span<const Command> commands() {
  // Static, so the returned span stays valid after the call. Each entry's params stand in the
  // order of its body's arguments after the Call, so the two must change together.
  static const Command list[] = {
      command<&cancel_install_body>("cancel_install", Section::games, RunMode::task, inject_app_state,
                                    param<bool>("discard")),
      command<&check_for_updates_body>("check_for_updates", Section::games, RunMode::task, inject_app_state,
                                       param<std::string>("gameId"), param<std::optional<bool>>("fresh")),
      command<&discard_partial_install_body>("discard_partial_install", Section::games, RunMode::task, inject_app_state,
                                             param<std::string>("gameId")),
      command<&install_updates_body>("install_updates", Section::games, RunMode::task, inject_handle | inject_app_state,
                                     param<std::string>("gameId"), param<std::string>("displayName")),
      command<&running_games_body>("running_games", Section::games, RunMode::task, inject_app_state,
                                   param<std::vector<std::string>>("gameIds")),
  };
  return list;
}

}  // namespace orvane::update
