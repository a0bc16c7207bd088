/*
 * Binds three page commands to the library and redeem operations. Each body passes on the injected
 * state and its arguments, and returns the operation's result without awaiting it; commands()
 * lists them with their names and parameters.
 */
#include "library/commands.hpp"

#include "core/app_state.hpp"
#include "library/library.hpp"
#include "library/redeem.hpp"

namespace orvane::library {

namespace {

auto get_library_body(Call& call) {
  return library::get_library(*call.state, call.state->settings, call.state->installed);
}

auto list_branches_body(Call& call, std::string game_id) {
  return library::list_branches(*call.state, std::move(game_id));
}

auto redeem_entitlement_code_body(Call& call, std::string code) {
  return redeem::redeem_entitlement_code(*call.state, std::move(code));
}

}  // namespace

// The table is static, built on the first call, so the returned span stays valid for later use.
std::span<const Command> commands() {
  static const Command list[] = {
      command<&get_library_body>("get_library", Section::games, RunMode::task, inject_app_state),
      command<&list_branches_body>("list_branches", Section::games, RunMode::task, inject_app_state,
                                   param<std::string>("gameId")),
      command<&redeem_entitlement_code_body>("redeem_entitlement_code", Section::games, RunMode::task, inject_app_state,
                                             param<std::string>("code")),
  };
  return list;
}

}  // namespace orvane::library
