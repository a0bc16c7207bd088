#pragma once
// The launcher's spine: decides what kind of process this is and runs it.
//
//   run(args)                  the product: GTK shell, single instance, event loop
//   load_backend_inputs(...)   configuration, install root, settings, saved level, state
//   start_backend(shell, ...)  setup hook, dispatcher, second-start handler, runtime
//   Backend::end(shell, how)   the one end of a run: commands answered, jobs paused,
//                              threads joined, while the shell is still there
//
// Anything that starts the back end on another shell (the headless one of the
// command harness) calls these exactly as run does.

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/command.hpp"
#include "setup.hpp"

namespace shell {
class Shell;
}
namespace runtime {
class Runtime;
}
namespace orvane::ipc {
struct IpcParts;
}

namespace orvane {

class CommandsInFlight;

inline constexpr int exit_ok = 0;
inline constexpr int exit_fatal = 101;
// The stack of the thread that builds the application context.
inline constexpr std::size_t context_thread_stack = 8'388'608;

// Steps 1 and 2: the elevated worker and the maintenance flags. The exit code
// when the process ends here; nothing when start-up goes on.
std::optional<int> early_exit(const std::vector<std::string>& args);

// Configuration, install root, settings with the saved log level, default
// endpoints, developer override and installed apps, logged as run logs them.
SetupInputs load_backend_inputs(const logging::LogReload& log_reload, bool filter_env_set);

struct BackendOptions {
  std::optional<BackgroundWork> work;  // default: the real background work
  SessionLoader load_session = default_session_loader();
};

// How a run ends.
enum class Ending {
  input_ended,  // the harness's input ended: each command in flight runs to its end
  quit,         // the user quit: every install and update pauses first
};

// What start_backend leaves running. End it (or destroy it) before the shell:
// its tasks hold the shell.
class Backend {
 public:
  Backend(std::unique_ptr<runtime::Runtime> rt, shell::Shell& app);
  Backend(Backend&&) noexcept;
  Backend& operator=(Backend&&) noexcept;
  // Stops what end() stops, without waiting for any command.
  ~Backend();
  runtime::Runtime& runtime() const { return *runtime_; }
  // The parts setup handed the command dispatcher.
  const CommandParts& commands() const { return commands_; }
  // Takes them, with the local-program side of the state setup built.
  void hold(CommandParts commands);
  // The command dispatcher over these parts, its requests counted for end().
  shell::CommandHandler command_handler(shell::Shell& app) const;

  // The end of the run, called on the event loop while the shell still
  // stands: from now on every new command is answered "the launcher is
  // stopping"; with Ending::quit every install and update pauses; the loop
  // is served until each command taken has been answered (a paused install
  // answers its paused outcome); then the local programs still attached are
  // told the launcher is stopping, and the background tasks end with the
  // runtime, whose threads are joined. Once only; the shell may go after.
  void end(shell::Shell& app, Ending how);

 private:
  void stop();

  std::unique_ptr<runtime::Runtime> runtime_;
  std::shared_ptr<CommandsInFlight> in_flight_;
  std::shared_ptr<ipc::IpcParts> ipc_;
  CommandParts commands_;
};

// The asynchronous runtime (registered with the shell), the second-start
// handler, the setup hook and the command dispatcher.
std::expected<Backend, std::string> start_backend(shell::Shell& app, SetupInputs inputs, BackendOptions options = {});

// Step 14: serves the shell's event loop until it is asked to end (the
// tray's "quit"), then ends the back end as a quit. The code given to the
// shell's exit.
int run_until_quit(shell::Shell& app, Backend& backend);

// The whole process. Returns the exit code. The launcher proper hands its
// platform::SingleInstance to setup, for the commands that restart it.
int run(std::vector<std::string> args);

}  // namespace orvane
