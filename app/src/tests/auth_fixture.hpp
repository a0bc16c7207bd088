#pragma once
// The back end started in-process on the headless shell against a loopback
// service, with the file credential store under a temporary HOME: what the
// sign-in and account tests drive through the command dispatcher.

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "app_state.hpp"
#include "lib.hpp"
#include "logging/capture.hpp"
#include "runtime/runtime.hpp"
#include "shell/headless_shell.hpp"
#include "test-support/fake_service.hpp"
#include "test-support/temp_env.hpp"

namespace auth_test {

namespace core = orvane_launcher_core::session;
using Events = std::vector<std::pair<std::string, std::string>>;

// The background jobs of the setup hook do nothing here.
inline orvane::BackgroundWork no_background_work() {
  orvane::BackgroundWork w;
  auto none = [](shell::Shell&) {};
  w.run_hub = w.register_launcher_session = w.start_session_channel = w.refresh_listings_task = none;
  w.spawn_startup_sweep = w.listen_launch_links = w.register_scheme = w.save_state_task = none;
  w.steamvr_register = [](shell::Shell&, bool) {};
  return w;
}

struct AuthFixture : ::testing::Test {
  test_support::TempEnv env;
  logging::LogCapture logs;
  test_support::FakeService svc;
  std::unique_ptr<shell::HeadlessShell> app;
  std::optional<orvane::Backend> backend;
  std::shared_ptr<orvane::AppState> state;
  std::mutex m;
  Events emitted;

  AuthFixture() {
    env.set("ORVANE_CREDENTIAL_STORE", "file");
    env.set("TOLMEK__API__BASE_URL", svc.base_url());
    app = std::make_unique<shell::HeadlessShell>(shell::build_app_context({}),
                                                 std::vector<std::string>{"orvane-launcher"});
    app->set_emit_observer([this](const std::string& event, const std::string& payload) {
      std::lock_guard lock(m);
      emitted.emplace_back(event, payload);
    });
    orvane::BackendOptions options;
    options.work = no_background_work();
    auto started = orvane::start_backend(*app, orvane::load_backend_inputs(logs.log_reload(), false), options);
    if (!started) throw std::runtime_error(started.error());
    backend.emplace(std::move(*started));
    // Start-up applied the saved level; the tests read debug lines too.
    (void)logs.log_reload().reload(logging::Filter::level(logging::Level::trace));
    state = app->state<orvane::AppState>();
  }
  ~AuthFixture() override {
    backend.reset();  // tasks go before the shell
    app.reset();
  }

  runtime::Runtime& rt() { return backend->runtime(); }
  template <class T>
  T run(boost::asio::awaitable<T> task) {
    return rt().block_on(std::move(task));
  }
  // A command as the page sends it, answered through the dispatcher.
  shell::CommandReply invoke(std::string cmd) { return app->invoke_sync("main", std::move(cmd)); }

  // A stored, signed-in session with one child token.
  core::Session sign_in(std::string token = "ovs_held-session-7", std::string user = "ada") {
    core::Session s;
    s.schema = 2;
    s.token = std::move(token);
    s.user_handle = std::move(user);
    s.registered = true;
    s.set_child("app:1", core::ChildToken{"ovc_child", 10, 1});
    EXPECT_TRUE(core::save(s));
    *state->session->lock_blocking() = s;
    return s;
  }
  core::Session session() { return *state->session->lock_blocking(); }

  Events events(std::string_view name) {
    std::lock_guard lock(m);
    Events out;
    for (const auto& e : emitted)
      if (e.first == name) out.push_back(e);
    return out;
  }
  Events take_events() {
    std::lock_guard lock(m);
    return std::exchange(emitted, {});
  }
  std::size_t badge_resets() {
    std::size_t n = 0;
    for (const auto& e : logs.find("unread count shown")) n += e.field("count") == "0";
    return n;
  }
  // No log line or field carries the text.
  void expect_never_logged(std::string_view secret) {
    for (const auto& e : logs.events()) {
      EXPECT_EQ(e.message.find(secret), std::string::npos) << e.message;
      for (const auto& [k, v] : e.fields) EXPECT_EQ(v.find(secret), std::string::npos) << e.message << " " << k;
    }
  }
};

}  // namespace auth_test
