#include "app_state.hpp"

#include "auth/protocol.hpp"
#include "auth/child_session.hpp"
#include "ipc/access.hpp"
#include "ipc/tcp.hpp"
#include "chat/hub.hpp"
#include "chat/realtime.hpp"
#include "kpm/accelerator/background.hpp"
#include "kpm/refresh.hpp"
#include "runtime/runtime.hpp"
#include "self_update/state.hpp"
#include "shell/main_window.hpp"
#include "shell/shell.hpp"
#include "shortcuts/shortcuts.hpp"
#include "steamvr/links.hpp"

namespace orvane {

namespace {

boost::asio::awaitable<void> steamvr_register_job(runtime::Runtime& rt, bool enabled) {
  auto job = rt.blocking([enabled] {
    if (auto r = steamvr::register_with_steamvr(enabled); !r) {
      const std::string& e = r.error();
      LOG_WARN(steamvr::log_target, "steamvr: registration failed", {{"error", e}, {"enabled", enabled}});
    }
  });
  co_await std::move(job);
}

}  // namespace

SessionLoader default_session_loader() {
  return [] { return auth::load(); };
}

BackgroundWork default_background_work(runtime::Runtime& rt) {
  BackgroundWork w;
  w.run_hub = [&rt](shell::Shell& app) { rt.spawn(chat::run_hub(app)); };
  w.register_launcher_session = [](shell::Shell& app) { auth::spawn_register_launcher_session(app); };
  w.start_session_channel = [](shell::Shell& app) { (void)ipc::start_session_channel(app); };
  w.refresh_listings_task = [&rt](shell::Shell& app) { rt.spawn(kpm::refresh_listings_task(app)); };
  w.spawn_startup_sweep = [](shell::Shell& app) { kpm::accelerator::spawn_startup_sweep(app); };
  w.listen_launch_links = [](shell::Shell& app) { steamvr::listen_launch_links(app); };
  w.register_scheme = [](shell::Shell& app) { auth::register_scheme(app); };
  w.steamvr_register = [&rt](shell::Shell&, bool enabled) { rt.spawn(steamvr_register_job(rt, enabled)); };
  w.save_state_task = [&rt](shell::Shell& app) { rt.spawn(shortcuts::save_state_task(app)); };
  return w;
}

std::expected<void, std::string> setup(shell::Shell& app, SetupInputs inputs, const BackgroundWork& work,
                                       const SessionLoader& load_session) {
  // 1. The store entry of the service address in force, before any load.
  auth::set_api_base_url(inputs.config.api.base_url);

  // 2. Restore the session; a retired layout is reset and written back.
  auth::Session session = load_session ? load_session() : auth::Session{};
  if (auth::migrate_retired_layout(session)) {
    if (auto saved = auth::save(session); saved) {
      LOG_INFO(auth::core::log_target, "discarded a stored session in a retired keychain layout; sign-in required");
    } else {
      const std::string e = saved.error().message();
      LOG_WARN(auth::core::log_target, "could not rewrite the retired session entry", {{"error", e}});
    }
  }
  const bool signed_in = auth::is_signed_in(session);
  const bool registered = session.registered;

  // 3. Without required sign-in a placeholder stands in; it stays in memory.
  if (!inputs.config.require_login && !signed_in) {
    session = auth::placeholder_session();
    LOG_WARN(log_target, "require_login is off - seeding a placeholder dev session (no real auth)");
  }

  // 4. The shared download cap.
  auto limiter = std::make_shared<kdist_core::cdn::BandwidthLimiter>(limiter_min_burst);
  limiter->set_limit(inputs.settings.bandwidth_cap_bytes_per_sec);

  // 5. The shared state.
  const bool session_channel_enabled = inputs.settings.session_channel_enabled;
  const bool steamvr_library = inputs.settings.steamvr_library;
  const std::optional<std::string> account = session.user_handle;
  auto state = std::make_shared<AppState>();
  state->app = &app;
  state->api_endpoints = std::make_shared<ApiEndpoints>(inputs.config.api);
  state->config = std::make_shared<const config::AppConfig>(std::move(inputs.config));
  state->default_api_base_url = std::move(inputs.default_api_base_url);
  state->default_auth_url = std::move(inputs.default_auth_url);
  state->session = std::make_shared<runtime::Locked<auth::Session>>(std::move(session));
  state->pending_login = std::make_shared<runtime::Locked<std::optional<std::string>>>();
  state->settings = std::make_shared<runtime::Locked<AppState::SettingsRecord>>(std::move(inputs.settings));
  state->installed = std::make_shared<runtime::Locked<state::LauncherState>>(std::move(inputs.installed));
  state->update_pause = std::make_shared<runtime::Locked<kdist_core::update::PauseFlag>>();
  state->limiter = std::move(limiter);
  state->log_reload = std::move(inputs.log_reload);
  state->ipc_sessions = std::make_shared<ipc::Sessions>(*state->clock);
  state->session_channel = std::make_shared<orvane_ipc::endpoint::Endpoint>();
  state->peer_access = std::make_shared<ipc::AccessState>();
  state->peer_access->note_account(account);
  state->handoffs = std::make_shared<ipc::Handoffs>(*state->clock);
  state->project_lock = std::make_shared<runtime::AsyncMutex>();

  // 6. Registered before any task can look for them.
  app.manage<AppState>(state);
  app.manage<self_update::SelfUpdateState>(std::make_shared<self_update::SelfUpdateState>());
  app.manage<chat::ChatHub>(std::make_shared<chat::ChatHub>());

  // 7. Background work, in this order.
  work.run_hub(app);
  if (signed_in && !registered) work.register_launcher_session(app);
  if (session_channel_enabled) work.start_session_channel(app);
  work.refresh_listings_task(app);
  work.spawn_startup_sweep(app);
  work.listen_launch_links(app);
  work.register_scheme(app);
  work.steamvr_register(app, steamvr_library);
  work.save_state_task(app);

  // 8. Tray and main window.
  return shell::build_tray_and_hook_main_window(app);
}

}  // namespace orvane
