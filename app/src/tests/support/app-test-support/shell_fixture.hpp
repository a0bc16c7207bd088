#pragma once
// A signed-out back end for tests: the headless shell with a runtime, a
// loopback service, the file credential store under a temporary environment,
// captured logs and the events the shell was asked to emit; for the tests of
// one module, the shared stores a module takes (session, settings, installed
// apps, configuration, service address) beside it. It builds no module's
// parts, so a module's tests link that module alone.

#include <chrono>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/config.hpp"
#include "core/endpoints.hpp"
#include "core/event_sink.hpp"
#include "core/installed_store.hpp"
#include "core/session_store.hpp"
#include "core/settings_store.hpp"
#include "core/shell_events.hpp"
#include "logging/capture.hpp"
#include "orvane-launcher-core/session.hpp"
#include "runtime/clock.hpp"
#include "runtime/runtime.hpp"
#include "shell/headless_shell.hpp"
#include "test-support/fake_service.hpp"
#include "test-support/temp_env.hpp"

namespace app_test {

// The parts of the shared state that belong to no module, under the names
// the shared state gives them.
struct Stores {
  Stores(orvane::core::EventSink& events, runtime::Runtime& rt) : runtime(rt), events_(events) {}
  orvane::core::EventSink& events() const { return events_; }
  runtime::Runtime& runtime;

  orvane::core::SessionStore session;
  std::shared_ptr<const orvane::config::AppConfig> config =
      std::make_shared<const orvane::config::AppConfig>(orvane::config::builtin_config());
  orvane::core::ApiEndpoints api_endpoints;
  orvane::core::SettingsStore settings;
  orvane::core::InstalledStore installed;
  runtime::Clock* clock = &runtime::SystemClock::instance();

 private:
  orvane::core::EventSink& events_;
};

// The headless shell with a runtime, a loopback service whose address is
// the one in force, the file credential store under a temporary environment,
// captured logs and the events the shell was asked to emit.
struct ShellFixture : ::testing::Test {
  test_support::TempEnv env;
  logging::LogCapture logs;
  test_support::FakeService svc;
  std::shared_ptr<runtime::Runtime> rt = std::make_shared<runtime::Runtime>(4);
  std::unique_ptr<shell::HeadlessShell> app;
  std::mutex m;
  std::vector<std::pair<std::string, std::string>> emitted;

  ShellFixture() {
    env.set("ORVANE_CREDENTIAL_STORE", "file");
    app = std::make_unique<shell::HeadlessShell>(shell::build_app_context({}));
    app->set_emit_observer([this](const std::string& event, const std::string& payload) {
      std::lock_guard lock(m);
      emitted.emplace_back(event, payload);
    });
    app->manage<runtime::Runtime>(rt);
    orvane_launcher_core::session::set_api_base_url(svc.base_url());
  }
  // The runtime ends while the shell is whole: a task still running would
  // otherwise reach the shell halfway through its destruction. A fixture
  // built on this one may have ended both already.
  ~ShellFixture() override {
    if (app) app->manage<runtime::Runtime>(nullptr);
    rt.reset();
    app.reset();
  }

  // The service configuration that points at the loopback service.
  orvane::config::ApiConfig service_api() const {
    orvane::config::ApiConfig api;
    api.base_url = svc.base_url();
    return api;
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

// ShellFixture with the shared stores a module takes, its events sent to
// the shell.
struct ModuleFixture : ShellFixture {
  orvane::core::ShellEvents sink{*app};
  std::unique_ptr<Stores> state = std::make_unique<Stores>(sink, *rt);

  ModuleFixture() { state->api_endpoints = orvane::core::ApiEndpoints(service_api()); }
};

}  // namespace app_test
