#include "apps/commands.hpp"

#include "core/app_state.hpp"
#include "apps/relocate.hpp"
#include "apps/uninstall.hpp"

namespace orvane::apps {

namespace {

shortcuts::Pass pass_of(const Call& call) {
  const AppState& state = *call.state;
  return {state.settings, state.installed, state.runtime, state.shortcuts_shared()};
}

boost::asio::awaitable<std::optional<shell::CommandReply>> uninstall_app_body(Call& call) {
  auto work = uninstall_app(pass_of(call), call.get<std::string>("appId"));
  auto remaining = co_await std::move(work);
  co_return reply_of(remaining);
}

boost::asio::awaitable<std::optional<shell::CommandReply>> relocate_installed_app_body(Call& call) {
  auto work = relocate_installed_app(call.app, pass_of(call), call.state->installs, call.get<std::string>("appId"),
                                     call.get<std::string>("parentDir"));
  auto moved = co_await std::move(work);
  co_return reply_of(moved);
}

// Each body of this module is one entry here.
constexpr CommandBody bodies[] = {
    {"relocate_installed_app", nullptr, &relocate_installed_app_body},
    {"uninstall_app", nullptr, &uninstall_app_body},
};

}  // namespace

std::span<const CommandBody> commands() { return bodies; }

}  // namespace orvane::apps
