#pragma once
// The shared application state and the setup hook that creates it, registers
// it with the window shell and starts the background work.

#include <atomic>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <shared_mutex>
#include <string>

#include "auth/session.hpp"
#include "config.hpp"
#include "ipc/clients.hpp"
#include "ipc/handoff.hpp"
#include "kdist-core/cdn/limiter.hpp"
#include "kdist-core/update/pause_flag.hpp"
#include "logging/logging.hpp"
#include "orvane-ipc/endpoint.hpp"
#include "orvane-launcher-core/hardware.hpp"
#include "orvane-launcher-core/settings.hpp"
#include "runtime/async_mutex.hpp"
#include "runtime/clock.hpp"
#include "state/launcher_state.hpp"

namespace shell {
class Shell;
}
namespace orvane::ipc {
class AccessState;  // ipc/access.hpp, for the few modules that ask the user
}
namespace runtime {
class Runtime;
}

namespace orvane {

inline constexpr std::string_view log_target = "orvane_launcher";
// The limiter's smallest burst once a cap is set.
inline constexpr std::uint64_t limiter_min_burst = 4'194'304;

// The API endpoints in force, behind a blocking read-write lock; held only
// for short reads and replacements.
class ApiEndpoints {
 public:
  explicit ApiEndpoints(config::ApiConfig api) : api_(std::move(api)) {}
  config::ApiConfig get() const {
    std::shared_lock lock(mutex_);
    return api_;
  }
  void replace(config::ApiConfig api) {
    std::unique_lock lock(mutex_);
    api_ = std::move(api);
  }

 private:
  mutable std::shared_mutex mutex_;
  config::ApiConfig api_;
};

// Game ids whose install task runs now (an id twice when two run); a
// relocation of such a game is refused.
struct RunningInstalls {
  std::mutex mutex;
  std::multiset<std::string> ids;
};

// Created once by the setup hook and looked up by type in the shell's managed
// state. Each mutable part has its own lock; the parts background work needs
// are shared so a task can hold just that part.
struct AppState {
  using SettingsRecord = orvane_launcher_core::settings::Settings;

  std::shared_ptr<runtime::Locked<auth::Session>> session;  // the session lock
  std::shared_ptr<runtime::Locked<std::optional<std::string>>> pending_login;
  std::shared_ptr<const config::AppConfig> config;
  std::shared_ptr<ApiEndpoints> api_endpoints;
  std::string default_api_base_url;
  std::string default_auth_url;
  std::shared_ptr<runtime::Locked<SettingsRecord>> settings;
  std::shared_ptr<runtime::Locked<state::LauncherState>> installed;
  std::shared_ptr<runtime::Locked<kdist_core::update::PauseFlag>> update_pause;
  std::atomic<bool> paused_for_game{false};
  std::atomic<bool> discard_requested{false};
  std::shared_ptr<kdist_core::cdn::BandwidthLimiter> limiter;
  std::shared_ptr<RunningInstalls> running_installs = std::make_shared<RunningInstalls>();
  logging::LogReload log_reload;
  std::shared_ptr<ipc::Sessions> ipc_sessions;
  std::shared_ptr<orvane_ipc::endpoint::Endpoint> session_channel;
  std::shared_ptr<ipc::AccessState> peer_access;
  std::shared_ptr<ipc::Handoffs> handoffs;
  std::shared_ptr<runtime::AsyncMutex> project_lock;
  shell::Shell* app = nullptr;
  // Time and hardware identifiers come from here, so tests can swap them.
  runtime::Clock* clock = &runtime::SystemClock::instance();
  orvane_launcher_core::hardware::HardwareIdCache* hardware = &orvane_launcher_core::hardware::HardwareIdCache::process();
};

// What the run sequence moves into the setup hook.
struct SetupInputs {
  orvane_launcher_core::settings::Settings settings;
  config::AppConfig config;  // with the developer override applied
  std::string default_api_base_url;
  std::string default_auth_url;
  logging::LogReload log_reload;
  state::LauncherState installed;
};

// How the setup hook starts each background job. Each entry returns
// at once; the defaults start the real tasks on the runtime.
struct BackgroundWork {
  std::function<void(shell::Shell&)> run_hub;
  std::function<void(shell::Shell&)> register_launcher_session;
  std::function<void(shell::Shell&)> start_session_channel;
  std::function<void(shell::Shell&)> refresh_listings_task;
  std::function<void(shell::Shell&)> spawn_startup_sweep;
  std::function<void(shell::Shell&)> listen_launch_links;
  std::function<void(shell::Shell&)> register_scheme;
  std::function<void(shell::Shell&, bool enabled)> steamvr_register;  // on the blocking pool
  std::function<void(shell::Shell&)> save_state_task;
};
BackgroundWork default_background_work(runtime::Runtime& rt);

// Where the hook restores the session from: the credential store by default.
using SessionLoader = std::function<auth::Session()>;
SessionLoader default_session_loader();

// The setup hook: restores the session, builds and registers AppState,
// SelfUpdateState and ChatHub, starts the background work, builds the tray
// and hooks the main window. An error fails the start.
std::expected<void, std::string> setup(shell::Shell& app, SetupInputs inputs, const BackgroundWork& work,
                                       const SessionLoader& load_session = default_session_loader());

}  // namespace orvane
