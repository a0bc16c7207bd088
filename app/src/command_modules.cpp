/*
 * Collects each listed module's command list function into one fixed table and hands it out as a
 * span. Nothing is called here: a caller invokes an entry to get that module's commands.
 */
#include "command_modules.hpp"

#include "accelerator/commands.hpp"
#include "api_keys/commands.hpp"
#include "apps/commands.hpp"
#include "auth/commands.hpp"
#include "calls/commands.hpp"
#include "chat/commands.hpp"
#include "custom_games/commands.hpp"
#include "game/commands.hpp"
#include "ipc/commands.hpp"
#include "kpm/commands.hpp"
#include "library/commands.hpp"
#include "self_update/commands.hpp"
#include "settings/commands.hpp"
#include "shell_commands.hpp"
#include "steamvr/commands.hpp"
#include "update/commands.hpp"

namespace orvane {

std::span<const CommandList> command_modules() {
  // Static storage keeps the returned span valid after the call ends; a local array would leave it
  // dangling.
  static constexpr CommandList modules[] = {
      &library::commands,      &api_keys::commands,       &apps::commands,
      &auth::commands,         &calls::commands,          &chat::commands,
      &custom_games::commands, &game::commands,           &ipc::commands,
      &kpm::commands,          &accelerator::commands,    &self_update::commands,
      &settings::commands,     &shell_commands::commands, &steamvr::commands,
      &update::commands,
  };
  return modules;
}

}  // namespace orvane
