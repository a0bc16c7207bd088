#include "lib.hpp"

#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <filesystem>
#include <fmt/std.h>

#include "core/app_state.hpp"
#include "dispatch.hpp"
#include "frontend/assets.hpp"
#include "game/vr/link_task.hpp"
#include "ipc/parts.hpp"
#include "logging/stack.hpp"
#include "orvane-launcher-core/elevation.hpp"
#include "orvane-launcher-core/log_archive.hpp"
#include "orvane-launcher-core/log_noise.hpp"
#include "orvane-launcher-core/paths.hpp"
#include "platform/process.hpp"
#include "platform/single_instance.hpp"
#include "runtime/runtime.hpp"
#include "shell/gtk_shell.hpp"
#include "shell/main_window.hpp"
#include "shortcuts/shortcuts.hpp"
#include "steamvr/launch_link.hpp"
#include "steamvr/registration.hpp"
#include "steamvr/stub.hpp"

namespace fs = std::filesystem;
namespace launcher_core = orvane_launcher_core;

namespace orvane {

namespace {

// How long a second start waits for a launcher that holds the lock but is not
// ready to take hand-overs yet.
constexpr auto second_start_wait = std::chrono::seconds(30);

struct ContextBuild {
  std::optional<shell::AppContext> context;
  std::string failure;
};

void* build_context_thread(void* arg) {
  auto* out = static_cast<ContextBuild*>(arg);
  try {
    out->context.emplace(shell::build_app_context(frontend::embedded_assets()));
  } catch (const std::exception& e) {
    out->failure = e.what();
  } catch (...) {
    out->failure = "unknown error";
  }
  return nullptr;
}

// Step 4: the context is built on its own thread with a large stack.
std::expected<shell::AppContext, int> build_context() {
  ContextBuild build;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, context_thread_stack);
  pthread_t thread;
  const int rc = pthread_create(&thread, &attr, &build_context_thread, &build);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    std::fprintf(stderr, "unable to create thread with 8MiB stack\n");
    return std::unexpected(exit_fatal);
  }
  pthread_setname_np(thread, "app-context");
  pthread_join(thread, nullptr);
  if (!build.context) {
    std::fprintf(stderr, "the generated application context failed during creation: %s\n", build.failure.c_str());
    return std::unexpected(exit_fatal);
  }
  return std::move(*build.context);
}

std::string current_dir() {
  std::error_code ec;
  auto p = fs::current_path(ec);
  return ec ? std::string() : p.string();
}

}  // namespace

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

Backend::Backend(std::unique_ptr<runtime::Runtime> rt) : runtime_(std::move(rt)) {}
Backend::Backend(Backend&&) noexcept = default;
Backend& Backend::operator=(Backend&&) noexcept = default;
Backend::~Backend() {
  if (ipc_) ipc_->stop();
}

void Backend::hold(CommandParts commands) {
  ipc_ = commands.state->ipc_shared();
  commands_ = std::move(commands);
}

std::expected<Backend, std::string> start_backend(shell::Shell& app, SetupInputs inputs, BackendOptions options) {
  // A peer that went away must be a failed write, not the end of us.
  platform::ignore_sigpipe();
  Backend backend(std::make_unique<runtime::Runtime>());
  // The shell only points at the runtime; the backend owns it.
  app.manage<runtime::Runtime>(std::shared_ptr<runtime::Runtime>(std::shared_ptr<void>(), &backend.runtime()));

  auto second_starts = std::make_shared<game::vr::SecondStartLinks>();
  app.set_second_instance_handler([&app, second_starts](const std::vector<std::string>& args, const std::string& cwd) {
    shell::on_second_instance(app, args, cwd, [](std::string_view a) { return steamvr::is_launch_link(a); });
    // A stub that started a launcher while this one came up hands over
    // [program, "--handle-launch-link", link], which is no deep-link start.
    second_starts->take(app, args);
  });

  const BackgroundWork work = options.work ? *options.work : default_background_work(backend.runtime());
  auto parts = setup(app, std::move(inputs), work, *second_starts, options.load_session);
  if (!parts) return std::unexpected(parts.error());
  backend.hold(*parts);
  app.set_command_handler(invoke_handler(app, std::move(*parts)));
  return backend;
}

int run(std::vector<std::string> args) {
  // 1-2. The elevated worker and the maintenance flags, before any logging.
  if (auto code = early_exit(args)) return *code;

  // 3. Logging; its guard lives for the rest of the run.
  const fs::path log_dir = launcher_core::paths::log_dir();
  const auto filter_env = logging::filter_env();
  logging::InitOptions log_options;
  log_options.log_dir = log_dir;
  log_options.filter_env = filter_env;
  log_options.event_filter = launcher_core::NoiseFilter::from_filter_env(filter_env).event_filter();
  logging::Logging logs = logging::init(std::move(log_options));

  // 4. The application context.
  auto context = build_context();
  if (!context) return context.error();

  // 5. Launch-link mode.
  if (steamvr::stub::run(context->identity.identifier, args)) return exit_ok;

  // 6. The log archiver, only when the log file is written.
  if (logs.guard) launcher_core::log_archive::start(log_dir);

  // 7-12.
  SetupInputs inputs = load_backend_inputs(logs.log_reload, logs.filter_env_set);

  // 13. One launcher per user: a second start hands its arguments over and ends.
  platform::SingleInstanceConfig instance_config;
  instance_config.app_id = context->identity.identifier;
  std::unique_ptr<platform::SingleInstance> instance;
  if (auto acquired = platform::SingleInstance::acquire(instance_config)) {
    instance = std::move(*acquired);
  } else if (acquired.error().kind == platform::SingleInstance::AcquireFailure::AlreadyRunning) {
    platform::HandOver message{current_dir(), args};
    if (auto sent = platform::deliver_to_instance(instance_config, message, second_start_wait); !sent) {
      std::fprintf(stderr, "error while running Orvane launcher: the running launcher did not take the hand-over: %s\n",
                   sent.error().c_str());
      return exit_fatal;
    }
    return exit_ok;
  } else {
    const std::string& e = acquired.error().detail;
    LOG_WARN(log_target, "single-instance lock unavailable - a second start will not be handed over", {{"error", e}});
  }

  auto created = shell::create_gtk_shell(std::move(*context), args);
  if (!created) {
    std::fprintf(stderr, "error while running Orvane launcher: %s\n", created.error().c_str());
    return exit_fatal;
  }
  shell::Shell& app = **created;
  // A restart releases the lock and flushes the log file before the process
  // is replaced; run owns both.
  inputs.instance = instance.get();
  if (logs.guard) inputs.log_file = &*logs.guard;
  auto backend = start_backend(app, std::move(inputs));
  if (!backend) {
    std::fprintf(stderr, "error while running Orvane launcher: %s\n", backend.error().c_str());
    return exit_fatal;
  }
  if (instance) {
    auto listening = instance->listen([&app](platform::HandOver h) {
      app.deliver_second_instance(std::move(h.args), h.cwd.string());
    });
    if (!listening) {
      const std::string& e = listening.error();
      LOG_WARN(log_target, "single-instance hand-over unavailable", {{"error", e}});
    }
  }

  // 14. The event loop; it returns the code given by "quit" or a restart.
  const int code = app.run();
  if (instance) instance->release();
  return code;
}

}  // namespace orvane
