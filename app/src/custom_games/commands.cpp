/*
 * Binds the page's custom-game commands to the coroutines that list and edit the games. The
 * dispatcher checks the arguments and fills in the call first; a body then passes the settings
 * store from the app state, with its typed arguments, to the matching function and returns that
 * function's awaitable. The bodies read call.state unchecked, so a row here must name
 * inject_app_state: the dispatcher then refuses a call that has no state.
 */
#include "custom_games/commands.hpp"

#include "core/app_state.hpp"
#include "custom_games/build.hpp"
#include "custom_games/custom_games.hpp"

template <>
struct orvane::ParamKind<boundary::CustomGameInput> {
  static constexpr std::string_view text = "CustomGameInput";
};

namespace orvane::custom_games {

namespace {

auto list_custom_games_body(Call& call) { return list_custom_games(call.state->settings); }

auto add_custom_game_body(Call& call, boundary::CustomGameInput game) {
  return add_custom_game(call.state->settings, std::move(game));
}

auto update_custom_game_body(Call& call, std::string id, boundary::CustomGameInput game) {
  return update_custom_game(call.state->settings, std::move(id), std::move(game));
}

auto remove_custom_game_body(Call& call, std::string id) {
  return remove_custom_game(call.state->settings, std::move(id));
}

}  // namespace

std::span<const Command> commands() {
  // Static because the dispatcher's index keeps pointers to these entries for the life of the
  // program.
  static const Command list[] = {
      command<&add_custom_game_body>("add_custom_game", Section::games, RunMode::task, inject_app_state,
                                     param<boundary::CustomGameInput>("game")),
      command<&list_custom_games_body>("list_custom_games", Section::games, RunMode::task, inject_app_state),
      command<&remove_custom_game_body>("remove_custom_game", Section::games, RunMode::task, inject_app_state,
                                        param<std::string>("id")),
      command<&update_custom_game_body>("update_custom_game", Section::games, RunMode::task, inject_app_state,
                                        param<std::string>("id"), param<boundary::CustomGameInput>("game")),
  };
  return list;
}

}  // namespace orvane::custom_games
