#pragma once
// The command dispatcher the setup installs as the shell's handler of every
// command of the page. Until the command table lands, it knows no command,
// so the shell answers "Command {name} not found" for each.

#include "shell/shell.hpp"

namespace orvane {

shell::CommandHandler invoke_handler(shell::Shell& app);

}  // namespace orvane
