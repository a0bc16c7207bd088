#pragma once
// The setup hook: creates the shared application state with every module's
// part, hands it to the command dispatcher and starts the background work.

#include <expected>
#include <functional>
#include <memory>
#include <string>

#include "auth/session.hpp"
#include "core/app_state.hpp"
#include "core/command.hpp"
#include "core/config.hpp"
#include "kpm/launcher_parts.hpp"
#include "links/routes.hpp"
#include "logging/logging.hpp"
#include "orvane-launcher-core/session.hpp"
#include "orvane-launcher-core/settings.hpp"
#include "runtime/clock.hpp"
#include "shortcuts/shortcuts.hpp"
#include "state/launcher_state.hpp"

namespace shell {
class Shell;
}
namespace orvane::game::vr {
class SecondStartLinks;
}
namespace orvane::chat {
class ChatHub;
}
namespace orvane::ipc {
struct IpcParts;
}
namespace orvane::steamvr {
struct SteamVrParts;
}
namespace orvane::calls {
struct PendingCallLink;
}
namespace runtime {
class Runtime;
}
namespace platform {
class SingleInstance;
}
namespace logging {
class FileWriterGuard;
}

namespace orvane {

// What the run sequence moves into the setup hook.
struct SetupInputs {
  orvane_launcher_core::settings::Settings settings;
  config::AppConfig config;  // with the developer override applied
  std::string default_api_base_url;
  std::string default_auth_url;
  logging::LogReload log_reload;
  state::LauncherState installed;
  // The run's own, when it has them: released and flushed before a restart.
  platform::SingleInstance* instance = nullptr;
  logging::FileWriterGuard* log_file = nullptr;
};

// How the setup hook starts each background job, handed the parts it
// works on. Each entry returns at once; the defaults start the real tasks on
// the runtime.
struct BackgroundWork {
  std::function<void(AppState&, std::shared_ptr<chat::ChatHub>)> run_hub;
  std::function<void(AppState&)> register_launcher_session;
  std::function<void(core::EventSink&, std::shared_ptr<ipc::IpcParts>)> start_session_channel;
  std::function<void(kpm::LauncherParts)> refresh_listings_task;
  std::function<void(kpm::LauncherParts)> spawn_startup_sweep;
  std::function<void(shell::Shell&, std::shared_ptr<AppState>, std::shared_ptr<calls::PendingCallLink>)>
      listen_launch_links;
  std::function<void(shell::Shell&)> register_scheme;
  std::function<void(std::shared_ptr<steamvr::SteamVrParts>, bool enabled)> steamvr_register;  // on the blocking pool
  std::function<void(shortcuts::Pass)> save_state_task;
};
BackgroundWork default_background_work(runtime::Runtime& rt);

// Where the hook restores the session from: the credential store by default.
using SessionLoader = std::function<auth::Session()>;
SessionLoader default_session_loader();

// The shared state over these events and runtime, with every module's own
// part built (module_part_list.hpp); the rest is filled in by setup (tests
// fill what they use).
std::shared_ptr<AppState> make_app_state(std::shared_ptr<core::EventSink> events, runtime::Runtime& rt,
                                         runtime::Clock& clock = runtime::SystemClock::instance());

// The modules that follow the account register with the session store.
void observe_session_changes(shell::Shell& app, AppState& state);

// The modules that own a kind of deep link, in the order they are tried:
// package-manager, launch and call links, then the sign-in callback. A
// module that gains one adds one line; its parser and handler live in the
// module.
links::RouteTable link_routes(const std::shared_ptr<AppState>& state,
                              std::shared_ptr<calls::PendingCallLink> call_link);

// The setup hook: restores the session, builds AppState with every module's
// part, hands the launch task's parts to the second-start handler, starts
// the background work, builds the tray and hooks the main window, and gives
// the parts the command dispatcher takes. An error fails the start.
std::expected<CommandParts, std::string> setup(shell::Shell& app, SetupInputs inputs, const BackgroundWork& work,
                                               game::vr::SecondStartLinks& second_starts,
                                               const SessionLoader& load_session = default_session_loader());

}  // namespace orvane
