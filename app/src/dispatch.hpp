#pragma once
// The command dispatcher the setup installs as the shell's handler of every
// command of the page: a fixed table of the launcher's command names, each
// with its run mode, its injected state and its page parameters. A command
// is answered exactly once (restart_app never: the process is replaced).
//
// Where a command's body lives: with the module that owns the work, in
// `app/src/MODULE/commands.cpp`, as one `CommandBody` entry of the list its
// `commands()` returns (see core/command.hpp). The dispatcher only routes: it
// checks the arguments against the table, picks the run mode and finds the
// body in one index over every module's list (command_modules.cpp names the
// modules). A table name that no module answers yet replies
// "{name} is not available in this build".

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shell/shell.hpp"

namespace orvane {

enum class RunMode {
  at_once,   // runs on the event-loop thread before dispatch returns
  task,      // a task on the runtime
  blocking,  // a task whose work runs on the runtime's blocking pool
};

// The kinds of page parameter values.
enum class ArgKind {
  Text, OptText, Bool, OptBool, OptU64, U32, U64, TextList, OptTextList, PairList, Any,
  Tool, CustomGameInput, LaunchRequest, LaunchOverrides, ChangeOp, CreateRequest, KpmPrefsUpdate,
  TemplateDefinition, ClearRequest, InstallRequest, AcceleratorPrefsUpdate,
};

struct ArgSpec {
  std::string_view key;  // camelCase key in the arguments object
  ArgKind kind = ArgKind::Text;
};

// Injected values, as bits.
inline constexpr unsigned inject_handle = 1, inject_app_state = 2, inject_chat_hub = 4, inject_self_update = 8;

struct CommandSpec {
  std::string_view name;
  RunMode mode = RunMode::task;
  unsigned injected = 0;
  ArgSpec args[5] = {};
  std::size_t arg_count = 0;

  constexpr CommandSpec(std::string_view n, RunMode m, unsigned inj, std::initializer_list<ArgSpec> a)
      : name(n), mode(m), injected(inj), arg_count(a.size()) {
    std::size_t i = 0;
    for (const auto& x : a) args[i++] = x;
  }
};

// Every command of the page, in a fixed order.
std::span<const CommandSpec> command_table();
const CommandSpec* find_command(std::string_view name);

struct CommandBody;

// Every module's bodies in one index, sorted by name.
std::span<const CommandBody* const> command_bodies();

// The table's names that no module answers yet, in table order.
std::vector<std::string_view> names_without_body();

// "{name} is not available in this build": the answer of a listed command
// whose body is not part of this build yet.
std::string not_available_text(std::string_view name);

// The answer a request would get from the argument check (injected state,
// then the page parameters in order) before its body runs; nothing when the
// check passes. For harnesses that answer a command in place of its body.
std::optional<std::string> argument_error(shell::Shell& app, const CommandSpec& spec, const std::string& args_json);

// Takes one request: false for a name that is not a command (the shell
// answers), true when the command owns the request. Never blocks on a task.
bool dispatch(shell::Shell& app, shell::CommandRequest request, shell::Responder responder);

shell::CommandHandler invoke_handler(shell::Shell& app);

}  // namespace orvane
