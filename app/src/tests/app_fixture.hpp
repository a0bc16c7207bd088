#pragma once
// A signed-out launcher back end for tests: the back end of ShellFixture with
// the whole AppState, pointed at its loopback service.

#include <chrono>
#include <memory>
#include <thread>

#include "app-test-support/shell_fixture.hpp"
#include "chat/hub.hpp"
#include "core/command.hpp"
#include "core/shell_events.hpp"
#include "ipc/parts.hpp"
#include "setup.hpp"

struct AppFixture : app_test::ShellFixture {
  std::shared_ptr<orvane::AppState> state;
  std::shared_ptr<orvane::chat::ChatHub> hub = std::make_shared<orvane::chat::ChatHub>();

  AppFixture() {
    state = orvane::make_app_state(std::make_shared<orvane::core::ShellEvents>(*app), *rt);
    orvane::observe_session_changes(*app, *state, hub);
    state->api_endpoints = orvane::core::ApiEndpoints(service_api());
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
};
