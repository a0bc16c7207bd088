#pragma once
// The signed-out back end of AppFixture with what the sign-in and account
// commands reach besides (the attempt in flight, the settings, the chat hub),
// driven through the command dispatcher as the page drives it.

#include "app_fixture.hpp"
#include "auth/session.hpp"
#include "chat/hub.hpp"
#include "dispatch.hpp"
#include "orvane-launcher-core/hardware.hpp"

namespace auth_test {

using Events = std::vector<std::pair<std::string, std::string>>;

// The hashed identifiers of this pretend machine, at once; the cache lives
// as long as any task that might still read it.
inline const std::string machine_digest(64, 'a');
inline orvane_launcher_core::hardware::HardwareIdCache& test_hardware() {
  static orvane_launcher_core::hardware::HardwareIdCache cache([] {
    orvane_launcher_core::hardware::HardwareIds ids;
    ids.machine_guid = machine_digest;
    return std::optional(ids);
  });
  return cache;
}

struct AuthFixture : AppFixture {
  AuthFixture() {
    auto api = state->api_endpoints.get();
    api.auth_url = api.base_url + "/v1/auth/login";
    state->api_endpoints.replace(api);
    state->settings = orvane::core::SettingsStore();
    state->hardware = &test_hardware();
    app->set_command_handler(orvane::invoke_handler(*app, command_parts()));
  }

  template <class T>
  T run(boost::asio::awaitable<T> task) {
    return rt->block_on(std::move(task));
  }
  // A command as the page sends it, answered through the dispatcher.
  shell::CommandReply invoke(std::string cmd) { return app->invoke_sync("main", std::move(cmd)); }

  // A stored, signed-in session with one child token.
  orvane::auth::Session sign_in() {
    orvane::auth::Session s;
    s.schema = 2;
    s.token = "ovs_held-session-7";
    s.user_handle = "ada";
    s.registered = true;
    s.set_child("app:1", orvane::auth::ChildToken{"ovc_child", 10, 1});
    EXPECT_TRUE(orvane::auth::save(s));
    *state->session.lock_blocking() = s;
    return s;
  }
  orvane::auth::Session session() { return *state->session.lock_blocking(); }

  // Every event so far with its name, in order, and none kept.
  Events take_events() {
    std::lock_guard lock(m);
    return std::exchange(emitted, {});
  }
  std::size_t badge_resets() {
    std::size_t n = 0;
    for (const auto& e : logs.find("unread count shown")) n += e.field("count") == "0";
    return n;
  }
};

}  // namespace auth_test
