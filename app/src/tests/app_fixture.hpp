#pragma once
// A signed-out launcher back end for tests: the headless shell with a runtime,
// AppState pointed at a loopback service, the file credential store under a
// temporary environment, captured logs and the events the shell emitted.

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "chat/hub.hpp"
#include "core/command.hpp"
#include "ipc/parts.hpp"
#include "logging/capture.hpp"
#include "runtime/runtime.hpp"
#include "setup.hpp"
#include "shell/headless_shell.hpp"
#include "shell_events.hpp"
#include "test-support/fake_service.hpp"
#include "test-support/temp_env.hpp"

struct AppFixture : ::testing::Test {
  test_support::TempEnv env;
  logging::LogCapture logs;
  test_support::FakeService svc;
  std::shared_ptr<runtime::Runtime> rt = std::make_shared<runtime::Runtime>(4);
  std::unique_ptr<shell::HeadlessShell> app;
  std::shared_ptr<orvane::AppState> state;
  std::shared_ptr<orvane::chat::ChatHub> hub = std::make_shared<orvane::chat::ChatHub>();
  std::mutex m;
  std::vector<std::pair<std::string, std::string>> emitted;

  AppFixture() {
    env.set("ORVANE_CREDENTIAL_STORE", "file");
    app = std::make_unique<shell::HeadlessShell>(shell::build_app_context({}));
    app->set_emit_observer([this](const std::string& event, const std::string& payload) {
      std::lock_guard lock(m);
      emitted.emplace_back(event, payload);
    });
    app->manage<runtime::Runtime>(rt);
    orvane::config::ApiConfig api;
    api.base_url = svc.base_url();
    orvane_launcher_core::session::set_api_base_url(api.base_url);
    state = orvane::make_app_state(std::make_shared<orvane::ShellEvents>(*app), *rt);
    orvane::observe_session_changes(*app, *state, hub);
    state->api_endpoints = orvane::core::ApiEndpoints(api);
    app->manage<orvane::AppState>(state);
  }
  // As setup does once the stores are in place: here after every fixture's
  // constructor has put its own in.
  void SetUp() override { state->ipc().connect(orvane::ipc::ipc_context(*state)); }
  // The attached programs are told the launcher is stopping, then the
  // runtime ends, while the shell is whole: a task still running
  // would otherwise reach the shell's virtual calls halfway through its
  // destruction ("pure virtual method called").
  // A channel's reader thread ends on its own once the test has closed the
  // other end, and then tells the shell; it holds the session registry until
  // it is done, so the shell waits for that.
  ~AppFixture() override {
    state->ipc().stop();
    app->manage<runtime::Runtime>(nullptr);
    rt.reset();
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (state->ipc().sessions.use_count() > 1 && std::chrono::steady_clock::now() < give_up)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    app.reset();
  }

  // What setup would hand the command dispatcher over this state.
  orvane::CommandParts command_parts() const {
    orvane::CommandParts parts;
    parts.runtime = rt.get();
    parts.state = state;
    parts.hub = hub;
    return parts;
  }

  // The payloads of the events of that name, in order.
  std::vector<std::string> events(std::string_view name) {
    std::lock_guard lock(m);
    std::vector<std::string> out;
    for (const auto& e : emitted)
      if (e.first == name) out.push_back(e.second);
    return out;
  }
  // No log line carries any of these texts.
  void expect_not_logged(std::initializer_list<std::string_view> secrets) {
    for (const auto& e : logs.events()) {
      for (auto s : secrets) {
        EXPECT_EQ(e.message.find(s), std::string::npos) << e.message;
        for (const auto& [k, v] : e.fields) EXPECT_EQ(v.find(s), std::string::npos) << e.message << " " << k;
      }
    }
  }
};
