// The product's own start: the GTK shell and the event loop. It lives apart
// from the rest of the spine so that only the programs that open the real
// window link the desktop toolkit and the web engine.
#include <pthread.h>

#include <cstdio>
#include <exception>
#include <filesystem>

#include "core/log_target.hpp"
#include "frontend/assets.hpp"
#include "lib.hpp"
#include "logging/stack.hpp"
#include "orvane-launcher-core/log_archive.hpp"
#include "orvane-launcher-core/log_noise.hpp"
#include "orvane-launcher-core/paths.hpp"
#include "platform/single_instance.hpp"
#include "shell/app_context.hpp"
#include "shell/gtk_shell.hpp"
#include "shell/shell.hpp"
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
  // Held here, after the logging it uses: it is joined before that goes.
  std::unique_ptr<launcher_core::log_archive::Archiver> archiver;
  if (logs.guard) archiver = launcher_core::log_archive::start(log_dir);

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
    auto listening = instance->listen(
        [&app](platform::HandOver h) { app.deliver_second_instance(std::move(h.args), h.cwd.string()); });
    if (!listening) {
      const std::string& e = listening.error();
      LOG_WARN(log_target, "single-instance hand-over unavailable", {{"error", e}});
    }
  }

  // 14. The event loop; it returns the code given by "quit". The back end
  // ends while the window and the lock are still there: a start meanwhile
  // hands over to us and cannot resume an install that is pausing.
  const int code = run_until_quit(app, *backend);
  if (instance) instance->release();
  return code;
}

}  // namespace orvane
