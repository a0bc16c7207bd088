/*
 * Turns the start-up inputs into a running application: session first, then shared state, then
 * background jobs, then the tray and window. Module parts are built by type from one list and live
 * in AppState, where the jobs, link routes and command dispatcher reach the same objects. The
 * order matters because the inputs are moved into the state piece by piece, and because jobs may
 * look for parts as soon as they start. Jobs are started through replaceable functions, so the
 * sequence can run without the real ones.
 */
#include "setup.hpp"

#include <type_traits>

#include "accelerator/background.hpp"
#include "accelerator/parts.hpp"
#include "auth/child_session.hpp"
#include "auth/session.hpp"
#include "auth/sign_in_link.hpp"
#include "calls/call_links.hpp"
#include "chat/hub.hpp"
#include "chat/realtime.hpp"
#include "chat/session_watch.hpp"
#include "core/connectivity.hpp"
#include "core/shell_events.hpp"
#include "game/commands.hpp"
#include "game/vr/link_task.hpp"
#include "ipc/access.hpp"
#include "ipc/notices.hpp"
#include "ipc/parts.hpp"
#include "ipc/tcp.hpp"
#include "kpm/launcher_parts.hpp"
#include "kpm/links.hpp"
#include "kpm/parts.hpp"
#include "kpm/refresh.hpp"
#include "links/routes.hpp"
#include "module_part_list.hpp"
#include "runtime/runtime.hpp"
#include "self_update/staged_update.hpp"
#include "shell/main_window.hpp"
#include "shell/shell.hpp"
#include "shortcuts/parts.hpp"
#include "shortcuts/shortcuts.hpp"
#include "steamvr/parts.hpp"
#include "steamvr/registration.hpp"
#include "update/parts.hpp"

namespace orvane {

namespace {

// The job holds its own share of the parts, so they last until the registration ends. No page
// waits for this result, so a failure is logged and goes no further.
boost::asio::awaitable<void> steamvr_register_job(runtime::Runtime& rt, std::shared_ptr<steamvr::SteamVrParts> parts,
                                                  bool enabled) {
  auto job = rt.blocking([parts = std::move(parts), enabled] {
    if (auto r = steamvr::register_with_steamvr(*parts, enabled); !r) {
      const std::string& e = r.error();
      LOG_WARN(steamvr::log_target, "steamvr: registration failed", {{"error", e}, {"enabled", enabled}});
    }
  });
  co_await std::move(job);
}

// How make_app_state builds each listed part: by its default constructor
// unless the part needs more.
struct PartBuilder {
  runtime::Clock& clock;

  // The choice is made at compile time, so a listed part without a default constructor still
  // compiles once it has its own branch here. A part that falls through to the last branch must be
  // default-constructible.
  template <class Part>
  std::shared_ptr<Part> build() const {
    if constexpr (std::is_same_v<Part, ipc::IpcParts>) {
      return std::make_shared<ipc::IpcParts>(clock);
    } else if constexpr (std::is_same_v<Part, accelerator::AcceleratorParts>) {
      return std::make_shared<accelerator::AcceleratorParts>(accelerator::AcceleratorParts::real());
    } else {
      return std::make_shared<Part>();
    }
  }
};

}  // namespace

// The call link comes from the caller: setup passes the state's own part, so the route fills the
// same object that other users of the state read.
links::RouteTable link_routes(const std::shared_ptr<AppState>& state,
                              std::shared_ptr<calls::PendingCallLink> call_link) {
  links::RouteTable routes;
  routes.add(kpm::links::route(state->part<kpm::KpmParts>().pending_link, state->events()));
  routes.add(game::vr::launch_link_route(game::link_context(*state)));
  routes.add(calls::call_link_route(std::move(call_link), state->events()));
  routes.add(auth::sign_in_route(*state));
  return routes;
}

SessionLoader default_session_loader() {
  return [] { return auth::load(); };
}

std::shared_ptr<AppState> make_app_state(std::shared_ptr<core::EventSink> events, runtime::Runtime& rt,
                                         runtime::Clock& clock) {
  // What the requests find of the servers, from the first one on.
  auto connectivity = std::make_shared<core::Connectivity>(events);
  // Connectivity took its own share of the event sink above, because the sink is moved into the
  // state further down.
  connectivity->install();
  // Each module's own part, defined in its module.
  core::ModuleParts modules;
  const PartBuilder builder{clock};
  // Calls the lambda once for each type in the list. The set must be complete here, since it is
  // moved into AppState on the next line.
  ModulePartList::each([&]<class Part>() { modules.add(builder.build<Part>()); });
  auto state = std::make_shared<AppState>(std::move(events), rt, std::move(modules));
  state->connectivity = std::move(connectivity);
  state->clock = &clock;
  return state;
}

// Call this once the state holds its final session store: it registers on the store found there at
// that moment, and setup assigns a new one while filling the state.
void observe_session_changes(shell::Shell& app, AppState& state) {
  ipc::observe_session(state.events(), state.session, state.shared_part<ipc::IpcParts>());
  chat::observe_session(app, state.session, state.shared_part<chat::ChatHub>());
}

// Several entries keep a reference to the runtime, so it must outlive the returned object.
BackgroundWork default_background_work(runtime::Runtime& rt) {
  BackgroundWork w;
  w.run_hub = [&rt](AppState& state, std::shared_ptr<chat::ChatHub> hub) {
    rt.spawn(chat::run_hub(state.events(), std::move(hub), state.api_endpoints, state.session, *state.clock));
  };
  w.register_launcher_session = [](AppState& state) { auth::spawn_register_launcher_session(state); };
  w.start_session_channel = [](core::EventSink& events, std::shared_ptr<ipc::IpcParts> ipc) {
    (void)ipc::start_session_channel(events, std::move(ipc));
  };
  w.refresh_listings_task = [&rt](kpm::LauncherParts parts) { rt.spawn(kpm::refresh_listings_task(parts)); };
  w.spawn_startup_sweep = [](kpm::LauncherParts parts) { accelerator::spawn_startup_sweep(parts); };
  w.listen_launch_links = [](shell::Shell& app, std::shared_ptr<AppState> state,
                             std::shared_ptr<calls::PendingCallLink> call_link) {
    // The listener and the page filter below share one constant table, so both judge a link by the
    // same routes and the table lasts as long as either needs it.
    auto routes = std::make_shared<const links::RouteTable>(link_routes(state, std::move(call_link)));
    links::listen(app, routes);
    // Sign-in links are held back from the page; links of the other kinds are not matched by this
    // filter.
    app.keep_links_from_page([routes](std::string_view url) { return auth::is_sign_in_link(*routes, url); });
    game::vr::take_handled_launch_link({app.poster(), app.context().identity.identifier}, game::link_context(*state),
                                       app.process_args());
  };
  w.register_scheme = [](shell::Shell& app) { links::register_scheme(app); };
  w.steamvr_register = [&rt](std::shared_ptr<steamvr::SteamVrParts> parts, bool enabled) {
    rt.spawn(steamvr_register_job(rt, std::move(parts), enabled));
  };
  w.save_state_task = [&rt](shortcuts::Pass pass) { rt.spawn(shortcuts::save_state_task(std::move(pass))); };
  return w;
}

// The inputs are taken by value and used up on the way, so whatever a later step needs is copied
// out first. A missing runtime fails before any state is made; a tray failure is reported after
// the background work has begun.
std::expected<CommandParts, std::string> setup(shell::Shell& app, SetupInputs inputs, const BackgroundWork& work,
                                               game::vr::SecondStartLinks& second_starts,
                                               const SessionLoader& load_session) {
  // 1. The store entry of the service address in force, before any load.
  auth::set_api_base_url(inputs.config.api.base_url);

  // 2. Restore the session; a retired layout is reset and written back.
  auth::Session session = load_session ? load_session() : auth::Session{};
  // Runs before the sign-in check, so a session that was reset is judged in its new form. A failed
  // write is logged and the start goes on with the session in memory.
  if (auth::migrate_retired_layout(session)) {
    if (auto saved = auth::save(session); saved) {
      LOG_INFO(orvane_launcher_core::session::log_target,
               "discarded a stored session in a retired keychain layout; sign-in required");
    } else {
      const std::string e = saved.error().message();
      LOG_WARN(orvane_launcher_core::session::log_target, "could not rewrite the retired session entry",
               {{"error", e}});
    }
  }
  // Both flags are read before a placeholder can replace the session. With required sign-in off
  // and nobody signed in, signed_in stays false, so the placeholder is not registered as a
  // launcher session in step 7.
  const bool signed_in = auth::is_signed_in(session);
  const bool registered = session.registered;

  // 3. Without required sign-in a placeholder stands in; it stays in memory.
  if (!inputs.config.require_login && !signed_in) {
    session = auth::placeholder_session();
    LOG_WARN(log_target, "require_login is off - seeding a placeholder dev session (no real auth)");
  }

  // 4-5. The shared state, with the shared download cap.
  const bool session_channel_enabled = inputs.settings.session_channel_enabled;
  const bool steamvr_library = inputs.settings.steamvr_library;
  // Read after the placeholder step, so it is the handle of whichever session is really put into
  // use.
  const std::optional<std::string> account = session.user_handle;
  auto rt = app.state<runtime::Runtime>();
  if (!rt) return std::unexpected(std::string("the runtime was not registered before setup"));
  auto state = make_app_state(std::make_shared<core::ShellEvents>(app), *rt);
  state->installs.limiter()->set_limit(inputs.settings.bandwidth_cap_bytes_per_sec);
  // Copies the API settings out of the config, so it must come before the config is moved on the
  // next line.
  state->api_endpoints = core::ApiEndpoints(
      inputs.config.api, config::ApiConfig{std::move(inputs.default_api_base_url), std::move(inputs.default_auth_url)});
  state->config = std::make_shared<const config::AppConfig>(std::move(inputs.config));
  state->session = core::SessionStore(std::move(session));
  state->settings = core::SettingsStore(std::move(inputs.settings));
  state->installed = core::InstalledStore(std::move(inputs.installed));
  state->log_reload = std::move(inputs.log_reload);
  // Follows the store assignments above, because the context is drawn from the state as it stands
  // now.
  state->part<ipc::IpcParts>().connect(ipc::ipc_context(*state));
  state->part<ipc::IpcParts>().peer_access->note_account(account);
  state->part<self_update::SelfUpdateState>().instance = inputs.instance;
  observe_session_changes(app, *state);

  // 6. Set before any task can look for them; the dispatcher and the
  // background work are handed the same parts.
  CommandParts parts;
  // A plain pointer that owns nothing: the runtime must outlive the dispatcher. The state, by
  // contrast, is shared.
  parts.runtime = rt.get();
  parts.state = state;
  parts.instance = inputs.instance;
  parts.log_file = inputs.log_file;
  // These hooks are set before the listing refresh and the start-up sweep begin, as both are
  // handed parts drawn from this state.
  state->part<kpm::KpmParts>().update_notices = std::make_shared<ipc::PeerUpdateNotices>(state->part<ipc::IpcParts>());
  state->part<kpm::KpmParts>().project_opened = accelerator::spawn_check_project;
  second_starts.set(game::link_context(*state));

  // 7. Background work, in this order.
  work.run_hub(*state, state->shared_part<chat::ChatHub>());
  // Needs a real stored sign-in that has not been registered yet; one that is already registered
  // skips this.
  if (signed_in && !registered) work.register_launcher_session(*state);
  if (session_channel_enabled) work.start_session_channel(state->events(), state->shared_part<ipc::IpcParts>());
  work.refresh_listings_task(kpm::launcher_parts(*state));
  work.spawn_startup_sweep(kpm::launcher_parts(*state));
  work.listen_launch_links(app, state, state->shared_part<calls::PendingCallLink>());
  work.register_scheme(app);
  // Called with false as well, so a switched-off setting is also passed on to the registration.
  // The value was copied earlier because the settings now live in the store.
  work.steamvr_register(state->shared_part<steamvr::SteamVrParts>(), steamvr_library);
  work.save_state_task(shortcuts::Pass{state->settings, state->installed, state->runtime,
                                       state->shared_part<shortcuts::ShortcutParts>()});

  // 8. Tray and main window.
  if (auto built = shell::build_tray_and_hook_main_window(app); !built)
    return std::unexpected(std::move(built.error()));
  // Reached only when the tray and window hook succeeded. The returned parts hold a share of the
  // state and so keep it alive.
  return parts;
}

}  // namespace orvane
