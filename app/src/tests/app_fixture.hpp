#pragma once
// A signed-out launcher back end for tests: the back end of ShellFixture with
// the whole AppState, pointed at its loopback service.

#include <memory>

#include "app-test-support/shell_fixture.hpp"
#include "chat/hub.hpp"
#include "core/command.hpp"
#include "core/shell_events.hpp"
#include "ipc/clients.hpp"
#include "ipc/context.hpp"
#include "ipc/parts.hpp"
#include "orvane-ipc/endpoint.hpp"
#include "setup.hpp"

struct AppFixture : app_test::ShellFixture {
  std::shared_ptr<orvane::AppState> state;
  std::shared_ptr<orvane::chat::ChatHub> hub;

  AppFixture() {
    state = orvane::make_app_state(std::make_shared<orvane::core::ShellEvents>(*app), *rt);
    hub = state->shared_part<orvane::chat::ChatHub>();
    orvane::observe_session_changes(*app, *state);
    state->api_endpoints = orvane::core::ApiEndpoints(service_api());
  }
  // As setup does once the stores are in place: here after every fixture's
  // constructor has put its own in.
  void SetUp() override { state->part<orvane::ipc::IpcParts>().connect(orvane::ipc::ipc_context(*state)); }
  // As the back end ends: no new peer, the attached programs are told the
  // launcher is stopping, every channel thread ends, then the runtime, while
  // the shell is whole: a thread or task still running would otherwise
  // reach the shell's virtual calls halfway through its destruction ("pure
  // virtual method called").
  ~AppFixture() override {
    state->part<orvane::ipc::IpcParts>().session_channel->stop();
    state->part<orvane::ipc::IpcParts>().stop();
    state->part<orvane::ipc::IpcParts>().sessions->stop();
    app->manage<runtime::Runtime>(nullptr);
    rt.reset();
    app.reset();
  }

  // What setup would hand the command dispatcher over this state.
  orvane::CommandParts command_parts() const {
    orvane::CommandParts parts;
    parts.runtime = rt.get();
    parts.state = state;
    return parts;
  }
};
