#pragma once
// The command dispatcher the setup installs as the shell's handler of every
// command of the page. A command is answered exactly once (restart_app
// never: the process is replaced).
//
// Where a command lives: with the module that owns the work, declared once
// in `app/src/MODULE/commands.cpp` with its run mode, injected values,
// typed parameters and body (see core/command.hpp); command_modules.cpp
// names the modules. The dispatcher only merges the declarations, checks the
// injected values and the arguments, and runs the body as its mode says.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/command.hpp"
#include "shell/shell.hpp"

namespace orvane {

// Every command of the page, by section, then by name.
std::span<const Command* const> command_table();
const Command* find_command(std::string_view name);

// The declared names that no body answers yet, in table order.
std::vector<std::string_view> names_without_body();

// "{name} is not available in this build": the answer of a declared command
// whose body is not part of this build yet.
std::string not_available_text(std::string_view name);

// The answer a request would get from the checks (injected values, then the
// page parameters in order) before its body runs; nothing when they pass.
// For harnesses that answer a command in place of its body.
std::optional<std::string> argument_error(const CommandParts& parts, const Command& command,
                                          const std::string& args_json);

// Takes one request: false for a name that is not a command (the shell
// answers), true when the command owns the request. Never blocks on a task.
bool dispatch(shell::Shell& app, std::shared_ptr<const CommandParts> parts, shell::CommandRequest request,
              shell::Responder responder);

shell::CommandHandler invoke_handler(shell::Shell& app, CommandParts parts);

}  // namespace orvane
