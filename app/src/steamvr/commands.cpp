/*
 * Offers two Steam operations as blocking commands of the games section. Each handler finds
 * SteamVrParts through the call's app state and returns its steam member's result; the static
 * table keeps the returned span valid.
 */
#include "steamvr/commands.hpp"

#include "core/app_state.hpp"
#include "steamvr/parts.hpp"

namespace orvane::steamvr {

namespace {

auto restart_steam(Call& call) { return call.state->part<steamvr::SteamVrParts>().steam->restart_steam(); }

auto steam_shortcut_status(Call& call) {
  return call.state->part<steamvr::SteamVrParts>().steam->steam_shortcut_status();
}

}  // namespace

std::span<const Command> commands() {
  static const Command list[] = {
      command<&restart_steam>("restart_steam", Section::games, RunMode::blocking, inject_app_state),
      command<&steam_shortcut_status>("steam_shortcut_status", Section::games, RunMode::blocking, inject_app_state),
  };
  return list;
}

}  // namespace orvane::steamvr
