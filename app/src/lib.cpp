#include "lib.hpp"

#include <atomic>
#include <filesystem>

#include <fmt/std.h>

#include "commands_in_flight.hpp"
#include "core/app_state.hpp"
#include "dispatch.hpp"
#include "game/vr/link_task.hpp"
#include "ipc/clients.hpp"
#include "ipc/parts.hpp"
#include "logging/stack.hpp"
#include "orvane-ipc/endpoint.hpp"
#include "orvane-launcher-core/elevation.hpp"
#include "orvane-launcher-core/paths.hpp"
#include "platform/process.hpp"
#include "runtime/runtime.hpp"
#include "shell/main_window.hpp"
#include "shortcuts/shortcuts.hpp"
#include "steamvr/launch_link.hpp"
#include "steamvr/registration.hpp"
#include "update/install_task.hpp"

namespace fs = std::filesystem;
namespace launcher_core = orvane_launcher_core;

namespace orvane {

std::optional<int> early_exit(const std::vector<std::string>& args) {
  if (auto code = launcher_core::elevation::run_elevated_worker(args)) return code;
  if (steamvr::unregister_switch(args)) return exit_ok;
  if (shortcuts::remove_all(args)) return exit_ok;
  return std::nullopt;
}

SetupInputs load_backend_inputs(const logging::LogReload& log_reload, bool filter_env_set) {
  SetupInputs in;
  in.log_reload = log_reload;

  // 7. Configuration.
  in.config = config::load();
  {
    const std::string shown = config::debug_text(in.config);
    LOG_INFO(log_target, "starting Orvane launcher", {{"app_config", shown}});
  }

  // 8. Install root.
  const fs::path root = launcher_core::paths::install_root();
  if (auto r = launcher_core::elevation::ensure_install_root(root); !r) {
    const std::string& e = r.error();
    const std::string dir = root.string();
    LOG_WARN(log_target, "could not make the data root writable - settings/state may not persist this session",
             {{"e", e}, {"dir", dir}});
  }

  // 9. Settings and the saved level (the variable, when set, wins).
  in.settings = launcher_core::settings::load();
  if (!filter_env_set) {
    if (auto filter = logging::parse_log_level(in.settings.log_level)) {
      const std::string& level = in.settings.log_level;
      if (auto swapped = log_reload.reload(*filter); swapped) {
        LOG_INFO(log_target, "applied saved log level", {{"level", level}});
      } else {
        const std::string_view e = logging::message(swapped.error());
        LOG_WARN(log_target, "could not apply saved log level", {{"e", e}, {"level", level}});
      }
    }
  }

  // 10. The addresses before any override, so clearing it restores them.
  in.default_api_base_url = in.config.api.base_url;
  in.default_auth_url = in.config.api.auth_url;

  // 11. Developer endpoint override.
  (void)config::apply_dev_endpoint_override(in.config.api, in.settings);

  // 12. Installed apps.
  in.installed = state::load_state();
  {
    const std::string install_dir = in.settings.default_install_dir.string();
    const std::size_t apps = in.installed.installed_apps.size();
    LOG_INFO(log_target, "loaded persistent settings + state",
             {{"default_install_dir", install_dir}, {"installed_apps", apps}});
  }
  return in;
}

Backend::Backend(std::unique_ptr<runtime::Runtime> rt, shell::Shell& app)
    : runtime_(std::move(rt)), in_flight_(std::make_shared<CommandsInFlight>(app.poster())) {}
Backend::Backend(Backend&&) noexcept = default;
Backend& Backend::operator=(Backend&&) noexcept = default;
Backend::~Backend() { stop(); }

void Backend::hold(CommandParts commands) {
  ipc_ = commands.state->shared_part<ipc::IpcParts>();
  commands_ = std::move(commands);
}

shell::CommandHandler Backend::command_handler(shell::Shell& app) const {
  return in_flight_->counting(invoke_handler(app, commands_));
}

namespace {

boost::asio::awaitable<void> pause_installs(core::InstallControl installs, std::shared_ptr<std::atomic<bool>> done,
                                            shell::Poster wake) {
  auto pausing = update::pause_every_install(std::move(installs));
  co_await std::move(pausing);
  done->store(true);
  wake([](shell::Shell&) {});
}

}  // namespace

void Backend::end(shell::Shell& app, Ending how) {
  if (!runtime_) return;
  in_flight_->close();
  // After the close, so that no install taken later starts unpaused.
  auto paused = std::make_shared<std::atomic<bool>>(true);
  if (how == Ending::quit && commands_.state) {
    LOG_INFO(log_target, "quitting: pausing installs and waiting for the commands in flight",
             {{"commands", in_flight_->count()}});
    paused->store(false);
    runtime_->spawn(pause_installs(commands_.state->installs, paused, app.poster()));
  }
  // Their answers reach the page through the loop.
  app.serve_until([this, paused] { return paused->load() && in_flight_->count() == 0; });
  stop();
}

void Backend::stop() {
  if (ipc_) {
    // No new peer, programs still attached are told the launcher is
    // stopping, then every channel thread ends while the runtime, the state,
    // the shell and logging it uses are all still there.
    ipc_->session_channel->stop();
    ipc_->stop();
    ipc_->sessions->stop();
    ipc_.reset();
  }
  // The background tasks end with it; its threads are joined.
  runtime_.reset();
}

int run_until_quit(shell::Shell& app, Backend& backend) {
  const int code = app.run();
  backend.end(app, Ending::quit);
  return code;
}

std::expected<Backend, std::string> start_backend(shell::Shell& app, SetupInputs inputs, BackendOptions options) {
  // A peer that went away must be a failed write, not the end of us.
  platform::ignore_sigpipe();
  Backend backend(std::make_unique<runtime::Runtime>(), app);
  // The shell only points at the runtime; the backend owns it.
  app.manage<runtime::Runtime>(std::shared_ptr<runtime::Runtime>(std::shared_ptr<void>(), &backend.runtime()));

  auto second_starts = std::make_shared<game::vr::SecondStartLinks>();
  app.set_second_instance_handler([&app, second_starts](const std::vector<std::string>& args, const std::string& cwd) {
    shell::on_second_instance(app, args, cwd, [](std::string_view a) { return steamvr::is_launch_link(a); });
    // A stub that started a launcher while this one came up hands over
    // [program, "--handle-launch-link", link], which is no deep-link start.
    second_starts->take({app.poster(), app.context().identity.identifier}, args);
  });

  const BackgroundWork work = options.work ? *options.work : default_background_work(backend.runtime());
  auto parts = setup(app, std::move(inputs), work, *second_starts, options.load_session);
  if (!parts) return std::unexpected(parts.error());
  backend.hold(*parts);
  app.set_command_handler(backend.command_handler(app));
  return backend;
}

}  // namespace orvane
