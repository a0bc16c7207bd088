// The start-up spine in-process: the back end on the headless shell, as the
// command harness starts it.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "chat/hub.hpp"
#include "core/install_control.hpp"
#include "ipc/attach.hpp"
#include "ipc/parts.hpp"
#include "lib.hpp"
#include "logging/capture.hpp"
#include "module_part_list.hpp"
#include "orvane-ipc/endpoint.hpp"
#include "orvane-ipc/session/stream.hpp"
#include "orvane-launcher-core/settings.hpp"
#include "platform/unique_fd.hpp"
#include "runtime/runtime.hpp"
#include "self_update/staged_update.hpp"
#include "shell/headless_shell.hpp"
#include "test-support/temp_env.hpp"

namespace {

namespace settings = orvane_launcher_core::settings;
using orvane::auth::Session;

// Records the background work in the order the hook starts it, and whether
// the parts the jobs and commands share were there when the first job started.
struct Recorder {
  // Names in call order. Tests compare the whole list, so a job that is missing, added or moved
  // shows up.
  std::vector<std::string> started;
  // Set by run_hub, and true only if no other job was recorded before it.
  bool parts_there_first = false;
  // Stays empty until steamvr_register is called, so comparing it with false also proves that the
  // call happened.
  std::optional<bool> steamvr_enabled;
  shell::Shell* app = nullptr;

  // Every hook only records its call; no real job runs. The hooks hold a pointer to this recorder,
  // so it must neither move nor die while the back end can still call them.
  orvane::BackgroundWork work() {
    orvane::BackgroundWork w;
    // Takes whatever arguments a hook is given and ignores them, so one helper fits hooks with
    // different signatures.
    auto note = [this](std::string name) { return [this, name](auto&&...) { started.push_back(name); }; };
    w.run_hub = [this](orvane::AppState& state, const std::shared_ptr<orvane::chat::ChatHub>& hub) {
      // The empty check has to come before run_hub adds its own name. The hub passed in must be
      // the very object the state holds, not just another hub.
      parts_there_first = started.empty() && hub && state.find_part<orvane::chat::ChatHub>() == hub &&
                          state.find_part<orvane::self_update::SelfUpdateState>();
      started.push_back("run_hub");
    };
    w.register_launcher_session = note("register_launcher_session");
    w.start_session_channel = note("start_session_channel");
    w.refresh_listings_task = note("refresh_listings_task");
    w.spawn_startup_sweep = note("spawn_startup_sweep");
    w.listen_launch_links = note("listen_launch_links");
    w.register_scheme = note("register_scheme");
    // Written out instead of using note because the enabled flag has to be kept.
    w.steamvr_register = [this](const std::shared_ptr<orvane::steamvr::SteamVrParts>&, bool enabled) {
      started.push_back("steamvr_register");
      steamvr_enabled = enabled;
    };
    w.save_state_task = note("save_state_task");
    return w;
  }
};

// Members are destroyed last to first, which would take the recorder before the back end whose
// hooks point at it. The destructor ends the back end first, while the recorder and the shell
// still exist.
struct Started {
  std::unique_ptr<shell::HeadlessShell> app;
  std::optional<orvane::Backend> backend;
  Recorder recorder;

  ~Started() { backend.reset(); }  // tasks go before the shell
};

// Starts a back end on a headless shell with recording hooks. Environment variables and saved
// settings must be in place before the call, as the inputs are loaded here. The log capture
// belongs to the caller and must outlive the result. Without a stored session the start sees an
// empty one.
std::unique_ptr<Started> start(logging::LogCapture& logs, std::optional<Session> stored = std::nullopt,
                               std::function<void(orvane::SetupInputs&)> adjust = {}) {
  auto s = std::make_unique<Started>();
  s->app =
      std::make_unique<shell::HeadlessShell>(shell::build_app_context({}), std::vector<std::string>{"orvane-launcher"});
  orvane::SetupInputs inputs = orvane::load_backend_inputs(logs.log_reload(), false);
  // Runs after loading and before the start, so a test can change settings without writing a
  // settings file.
  if (adjust) adjust(inputs);
  orvane::BackendOptions options;
  s->recorder.app = s->app.get();
  // The recorder already sits in its final place on the heap; returning the unique_ptr does not
  // move it, so the hooks' pointers stay valid.
  options.work = s->recorder.work();
  // Takes the place of reading the credential store, so the stored session is exactly what the
  // test passed in.
  options.load_session = [stored] { return stored.value_or(Session{}); };
  auto backend = orvane::start_backend(*s->app, std::move(inputs), std::move(options));
  // A failed start is reported with its error but does not stop the test here; the backend member
  // is then left empty.
  EXPECT_TRUE(backend) << (backend ? "" : backend.error());
  if (backend) s->backend.emplace(std::move(*backend));
  return s;
}

// Returns a copy taken under the lock, which is released when the statement ends.
Session current_session(const orvane::Backend& backend) { return *backend.commands().state->session.lock_blocking(); }

// Searches the message and the field values of each event, but not the field names.
bool mentions(const std::vector<logging::CapturedEvent>& events, std::string_view text) {
  return std::any_of(events.begin(), events.end(), [&](const logging::CapturedEvent& e) {
    if (e.message.find(text) != std::string::npos) return true;
    return std::any_of(e.fields.begin(), e.fields.end(),
                       [&](const auto& f) { return f.second.find(text) != std::string::npos; });
  });
}

// The jobs of a start with default settings, in order. The registration task and the session
// channel are absent because they depend on the session and on a setting.
const std::vector<std::string> all_work = {
    "run_hub",         "refresh_listings_task", "spawn_startup_sweep", "listen_launch_links",
    "register_scheme", "steamvr_register",      "save_state_task"};

TEST(Backend, PlaceholderSessionWithoutRequiredSignIn) {
  test_support::TempEnv env;
  // Has to be set before start, which reads the configuration.
  env.set("TOLMEK__REQUIRE_LOGIN", "false");
  logging::LogCapture logs;
  auto s = start(logs);

  auto seeded = logs.find("require_login is off - seeding a placeholder dev session (no real auth)");
  ASSERT_EQ(seeded.size(), 1u);
  EXPECT_EQ(seeded[0].level, logging::Level::warn);
  EXPECT_EQ(s->recorder.started, all_work);  // no registration task

  auto session = current_session(*s->backend);
  EXPECT_EQ(session.schema, 2u);
  ASSERT_TRUE(session.token);
  EXPECT_EQ(session.token->size(), 13u);
  EXPECT_EQ(session.user_handle, "dev");
  EXPECT_FALSE(session.expires_at);
  EXPECT_TRUE(session.children.empty());
  EXPECT_FALSE(session.registered);
  // Looks through everything captured since before the start, so a token logged at any step of it
  // is caught.
  EXPECT_FALSE(mentions(logs.events(), *session.token)) << "the token reached the log";
}

// Registration is started only for a session that is signed in and not yet registered. A stored
// session wins over the placeholder even when sign-in is not required, as the first row shows.
TEST(Backend, StoredSessionDecidesRegistration) {
  struct Case {
    const char* name;
    bool require_login;
    std::optional<Session> stored;
    bool registers;
    bool signed_in_after;
  };
  Session fresh;
  fresh.schema = 2;
  fresh.token = "ovs_real-token-1";
  fresh.user_handle = "ada";
  Session registered = fresh;
  registered.registered = true;
  // Has a token and is marked registered, so the checks below can tell that the reset cleared
  // both.
  Session retired = fresh;
  retired.schema = 1;
  retired.registered = true;
  const Case cases[] = {
      {"kept without required sign-in, registered now", false, fresh, true, true},
      {"already registered", true, registered, false, true},
      {"retired layout starts signed out", true, retired, false, false},
      {"nothing stored", true, std::nullopt, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test_support::TempEnv env;
    env.set("TOLMEK__REQUIRE_LOGIN", c.require_login ? "true" : "false");
    // The reset record is read back through the real store further down, so the store must be one
    // that works inside the temporary environment.
    env.set("ORVANE_CREDENTIAL_STORE", "file");
    logging::LogCapture logs;
    auto s = start(logs, c.stored);
    const auto& started = s->recorder.started;
    EXPECT_EQ(std::count(started.begin(), started.end(), "register_launcher_session"), c.registers ? 1 : 0);
    // No row may seed the placeholder: one has a stored session, and the others require sign-in.
    EXPECT_TRUE(logs.find("require_login is off - seeding a placeholder dev session (no real auth)").empty());
    auto session = current_session(*s->backend);
    EXPECT_EQ(orvane::auth::is_signed_in(session), c.signed_in_after);
    // The reset raises the schema to 2, drops the token and the registered mark, and keeps the
    // handle.
    if (c.stored && c.stored->schema < 2) {
      EXPECT_EQ(session.schema, 2u);
      EXPECT_FALSE(session.registered);
      EXPECT_EQ(session.user_handle, "ada");
      EXPECT_EQ(logs.find("discarded a stored session in a retired keychain layout; sign-in required").size(), 1u);
      // Written back: the next start reads the reset record.
      EXPECT_EQ(orvane_launcher_core::session::load(), session);
    }
  }
}

TEST(Backend, SetupOrderStateAndSettings) {
  test_support::TempEnv env;
  logging::LogCapture logs;
  // Each value differs in effect from the defaults: the channel adds a job to the list, the
  // library flag reaches its hook as false, and the cap sets the limiter.
  auto s = start(logs, std::nullopt, [](orvane::SetupInputs& in) {
    in.settings.session_channel_enabled = true;
    in.settings.steamvr_library = false;
    in.settings.bandwidth_cap_bytes_per_sec = 1'000'000;
  });
  const std::vector<std::string> expected = {
      "run_hub",         "start_session_channel", "refresh_listings_task", "spawn_startup_sweep", "listen_launch_links",
      "register_scheme", "steamvr_register",      "save_state_task"};
  EXPECT_EQ(s->recorder.started, expected);
  EXPECT_TRUE(s->recorder.parts_there_first);
  EXPECT_EQ(s->recorder.steamvr_enabled, false);

  auto state = s->backend->commands().state;
  ASSERT_TRUE(state);
  // Compares addresses: the state must use the runtime the shell manages, not a second one.
  EXPECT_EQ(&state->runtime, s->app->state<runtime::Runtime>().get());
  EXPECT_EQ(state->api_endpoints.get(), state->config->api);
  // Despite its name, this value acts as the upper bound of the burst, as the last rate in
  // LimiterBursts shows.
  EXPECT_EQ(state->installs.limiter()->min_burst(), 4'194'304u);
  ASSERT_TRUE(state->installs.limiter()->limit());
  EXPECT_EQ(state->installs.limiter()->limit()->bytes_per_sec, 1'000'000u);
  // A quarter of the rate: 1,000,000 / 4 = 250,000, which is within the bounds and so is used as
  // it is.
  EXPECT_EQ(state->installs.limiter()->limit()->burst, 250'000u);
  EXPECT_FALSE(state->installs.pause().lock_blocking()->is_paused());
  EXPECT_FALSE(state->installs.paused_for_game().load());
  EXPECT_FALSE(state->installs.discard_requested().load());
  EXPECT_FALSE(state->session.pending_login().lock_blocking()->has_value());
  // The setting is on, but the hook that would start the channel only recorded its call, so there
  // is no address yet.
  EXPECT_FALSE(state->part<orvane::ipc::IpcParts>().session_channel->status(false).address);
  EXPECT_EQ(state->part<orvane::chat::ChatHub>().connection_status(),
            boundary::ChatConnectionStatus(boundary::ChatDisabled{}));
  EXPECT_FALSE(state->part<orvane::self_update::SelfUpdateState>().staged);
  EXPECT_TRUE(s->app->state<runtime::Runtime>());
}

// The real setup builds every part the run lists, so a part a module reads
// but setup leaves out fails here, not in a command.
TEST(Backend, StartUpBuildsEveryModulePart) {
  test_support::TempEnv env;
  logging::LogCapture logs;
  auto s = start(logs);
  ASSERT_TRUE(s->backend);
  const auto& state = s->backend->commands().state;
  ASSERT_TRUE(state);
  // Compared with an empty list rather than by size, so a failure prints the names of the missing
  // parts.
  EXPECT_EQ(orvane::core::missing_parts(state->modules(), orvane::ModulePartList{}), std::vector<std::string_view>{});
}

TEST(Backend, LimiterBursts) {
  test_support::TempEnv env;
  using kdist_core::cdn::BandwidthLimiter;
  // No limit applies until one is set; the argument only bounds the burst.
  BandwidthLimiter l(4'194'304);
  EXPECT_FALSE(l.limit());
  // The burst is a quarter of the rate, kept between 65,536 and 4,194,304. 262,143 / 4 falls just
  // short of 65,536 and is raised to it, 262,144 / 4 meets it exactly, and 100,000,000 / 4 =
  // 25,000,000 is cut to 4,194,304.
  const std::pair<std::uint64_t, std::uint64_t> cases[] = {
      {1, 65'536}, {262'143, 65'536}, {262'144, 65'536}, {1'000'000, 250'000}, {100'000'000, 4'194'304}};
  for (auto [rate, burst] : cases) {
    l.set_limit(rate);
    ASSERT_TRUE(l.limit());
    EXPECT_EQ(l.limit()->burst, burst) << rate;
  }
  // A rate of 0 means no limit, the same as nullopt, rather than a full stop.
  l.set_limit(0);
  EXPECT_FALSE(l.limit());
  l.set_limit(5'000'000);
  l.set_limit(std::nullopt);
  EXPECT_FALSE(l.limit());
}

TEST(Backend, SavedLevelAndDeveloperOverride) {
  test_support::TempEnv env;
  auto st = settings::Settings::defaults();
  st.log_level = "debug";
  st.dev_mode = true;
  st.dev_api_base_url = "https://dev.tolmek.example/";
  ASSERT_TRUE(settings::save(st));
  {
    // The capture starts at info, and its reload handle is what lets loading apply the saved debug
    // level.
    logging::LogCapture logs(logging::Filter::level(logging::Level::info));
    orvane::SetupInputs in = orvane::load_backend_inputs(logs.log_reload(), false);
    EXPECT_EQ(logs.find("applied saved log level").size(), 1u);
    // The trailing slash of the saved address is gone, so paths can be appended to it.
    EXPECT_EQ(in.config.api.base_url, "https://dev.tolmek.example");
    // The defaults keep the built-in addresses, so the override does not hide what the launcher
    // would use without it.
    EXPECT_EQ(in.default_api_base_url, std::string(orvane::config::builtin::api_base_url));
    EXPECT_EQ(in.default_auth_url, std::string(orvane::config::builtin::api_base_url) + "/v1/auth/login");
    EXPECT_EQ(logs.find("developer endpoint override active - this launcher is NOT pointed at production").size(), 1u);
    EXPECT_EQ(logs.find("loaded persistent settings + state").size(), 1u);
    EXPECT_EQ(logs.find("starting Orvane launcher").size(), 1u);
  }
  {
    // The log-filter variable wins over the saved level.
    logging::LogCapture logs(logging::Filter::level(logging::Level::info));
    (void)orvane::load_backend_inputs(logs.log_reload(), true);
    EXPECT_TRUE(logs.find("applied saved log level").empty());
  }
  // A level with the wrong case is passed over in silence: neither the success entry nor the
  // failure entry appears.
  st.log_level = "Debug";
  ASSERT_TRUE(settings::save(st));
  {
    logging::LogCapture logs(logging::Filter::level(logging::Level::info));
    (void)orvane::load_backend_inputs(logs.log_reload(), false);
    EXPECT_TRUE(logs.find("applied saved log level").empty());
    EXPECT_TRUE(logs.find("could not apply saved log level").empty());
  }
}

TEST(Backend, TrayQuitEndsWithZeroAndUnknownAndLateCommandsAreAnswered) {
  test_support::TempEnv env;
  logging::LogCapture logs;
  auto s = start(logs);
  shell::HeadlessShell& app = *s->app;

  // Command names are case-sensitive: logout exists, Logout does not.
  auto reply = app.invoke_sync("main", "Logout");
  EXPECT_FALSE(reply.ok);
  EXPECT_EQ(reply.json, shell::json_quote("Command Logout not found"));

  ASSERT_TRUE(app.request_close("main"));
  // The close is only requested above; pumping lets the shell act on it before the window is
  // checked.
  app.pump();
  EXPECT_FALSE(app.window_state("main")->visible);  // closing only hides
  app.activate_tray_item("show");
  app.pump();
  EXPECT_TRUE(app.window_state("main")->visible);

  app.activate_tray_item("quit");
  // The quit item only asks for the end. This call carries it out, shuts the back end down and
  // gives the exit code.
  EXPECT_EQ(orvane::run_until_quit(app, *s->backend), 0);
  // The back end has ended; what the page still sends is answered without it.
  for (const char* late : {"current_session", "get_config"}) {
    reply = app.invoke_sync("main", late);
    EXPECT_FALSE(reply.ok) << late;
    EXPECT_EQ(reply.json, shell::json_quote("the launcher is stopping")) << late;
  }
}

TEST(Backend, SecondStartShowsTheWindowUnlessALaunchLink) {
  test_support::TempEnv env;
  logging::LogCapture logs;
  auto s = start(logs);
  shell::HeadlessShell& app = *s->app;
  // The flag says whether the window must come up. A sign-in callback shows it like a plain second
  // start; only a launch link leaves it hidden.
  const std::pair<std::vector<std::string>, bool> cases[] = {
      {{"orvane-launcher"}, true},
      {{"orvane-launcher", "k-launcher://auth/callback?code=1"}, true},
      {{"orvane-launcher", "k-launcher://launch/game1?mode=vr"}, false},
  };
  for (const auto& [args, shown] : cases) {
    // Hidden again for every row, so a visible window can only come from this delivery.
    ASSERT_TRUE(app.hide_window("main"));
    app.deliver_second_instance(args, "/");
    app.pump();
    EXPECT_EQ(app.window_state("main")->visible, shown) << args.back();
  }
}

// The channel threads of this process ("orvane-ipc-..." by name).
std::size_t channel_threads() {
  std::size_t n = 0;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    // Linux cuts thread names to 15 characters, which still leaves this 10-character prefix whole.
    // A thread that ends before its name is read is not counted.
    if (std::getline(comm, name) && name.starts_with("orvane-ipc")) ++n;
  }
  return n;
}

// The reply line to one request.
std::string ask_program(const platform::UniqueFd& program, std::string_view method) {
  // Requests are one JSON object per line, so the newline is what completes this one.
  const std::string line = fmt::format(R"({{"jsonrpc":"2.0","id":1,"method":"{}"}})", method) + "\n";
  EXPECT_EQ(::write(program.get(), line.data(), line.size()), static_cast<ssize_t>(line.size()));
  std::string reply;
  char c;
  while (true) {
    pollfd p{program.get(), POLLIN, 0};
    // Returns on the newline, and also on a timeout, an error or a closed channel. The caller then
    // gets a short or empty reply that fails its comparison instead of a hang. Reading one byte at
    // a time takes nothing beyond this reply.
    if (::poll(&p, 1, 60'000) <= 0 || ::read(program.get(), &c, 1) != 1 || c == '\n') return reply;
    reply.push_back(c);
  }
}

// The back end ends every program's channel threads before it is gone, while
// half the programs close their ends at the same moment: nothing is left to
// use the shell, the state or logging after them, and the programs that
// stay see their channel end.
TEST(Backend, TheChannelThreadsEndBeforeTheBackEndWhilePeersClose) {
  test_support::TempEnv env;
  logging::LogCapture logs;
  auto s = start(logs);
  const auto& state = s->backend->commands().state;
  // Shares ownership of the parts, so they can still be asked about their sessions after the back
  // end is gone.
  auto parts = state->shared_part<orvane::ipc::IpcParts>();
  namespace session = orvane_ipc::session;
  constexpr int peers = 16;
  std::vector<platform::UniqueFd> programs;
  for (int i = 0; i < peers; ++i) {
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    // The channel reads and writes through separate descriptors that are each closed by their
    // owner, hence the dup. The program sees the end only once both are closed.
    orvane::ipc::attach_channel(state->events(), parts, fmt::format("tolmek-{}", i), nullptr, {},
                                session::fd_source(platform::UniqueFd(fds[1])),
                                session::fd_sink(platform::UniqueFd(::dup(fds[1]))));
    programs.emplace_back(fds[0]);
  }
  // An answer from every program proves its channel is running before the threads are counted.
  // With no session held, the answer is the error.
  for (const auto& program : programs)
    EXPECT_EQ(ask_program(program, "session/getToken"),
              R"({"jsonrpc":"2.0","id":1,"error":{"code":1001,"message":"launcher has no session"}})");
  // Two threads for each program, so 32 for 16 programs.
  EXPECT_EQ(channel_threads(), 2u * peers);

  // Closes programs 0, 2, 4 and so on while the main thread ends the back end. The main thread
  // leaves the vector alone until the join, so the two never touch the same element.
  std::thread closing([&] {
    for (int i = 0; i < peers; i += 2) programs[i].reset();
  });
  s->backend.reset();
  closing.join();
  // Checked straight after the join with no waiting: the reset may return only once the channel
  // threads are gone.
  EXPECT_EQ(channel_threads(), 0u);
  // The launcher's ends are closed: the programs that stayed read the end.
  for (int i = 1; i < peers; i += 2) {
    pollfd p{programs[i].get(), POLLIN, 0};
    char c;
    // A closed peer makes the descriptor readable, and read then gives 0. A stray byte would give
    // 1, and a channel left open would run into the timeout.
    ASSERT_EQ(::poll(&p, 1, 60'000), 1) << i;
    EXPECT_EQ(::read(programs[i].get(), &c, 1), 0) << i;
  }
  // The parts outlived the back end, yet no program may remain listed in them.
  EXPECT_FALSE(parts->sessions->has_game_client());
  s.reset();  // the shell and the state go
}

}  // namespace
