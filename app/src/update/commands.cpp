#include "update/commands.hpp"

#include "core/app_state.hpp"
#include "logging/logging.hpp"
#include "runtime/runtime.hpp"
#include "update/check.hpp"
#include "update/install_dir.hpp"
#include "update/install_task.hpp"
#include "update/manifests.hpp"

namespace orvane::update {

InstallContext install_context(const AppState& state) {
  return {state.session,        state.api_endpoints, state.settings, state.installed,
          state.installs,       state.events(),      state.runtime,  *state.clock,
          *state.hardware,      state.config->content.branch,        state.update_shared(),
          state.shortcuts_shared()};
}

namespace {

boost::asio::awaitable<std::optional<shell::CommandReply>> check_for_updates_body(Call& call) {
  auto work = check_game_update(install_context(*call.state), call.get<std::string>("gameId"),
                                call.get<std::optional<bool>>("fresh").value_or(false));
  auto check = co_await std::move(work);
  co_return reply_of(check);
}

// On the blocking pool: waits there for the install task on the runtime.
std::optional<shell::CommandReply> install_updates_body(Call& call) {
  runtime::Runtime* rt = &call.runtime();
  auto outcome = rt->block_on(
      install_game(call.app, install_context(*call.state), call.get<std::string>("gameId"), call.get<std::string>("displayName")));
  return reply_of(outcome);
}

std::optional<shell::CommandReply> running_games_body(Call& call) {
  runtime::Runtime* rt = &call.runtime();
  auto running = rt->block_on(running_games(call.state->installed, call.state->settings, call.state->runtime,
                                            call.get<std::vector<std::string>>("gameIds")));
  return reply_of(running);
}

boost::asio::awaitable<std::optional<shell::CommandReply>> cancel_install_body(Call& call) {
  auto work = cancel_install(call.state->installs, call.get<bool>("discard"));
  co_await std::move(work);
  co_return json_reply("null");
}

boost::asio::awaitable<std::optional<shell::CommandReply>> discard_partial_install_body(Call& call) {
  auto work = discard_partial_install(call.state->installed, call.state->settings, call.get<std::string>("gameId"));
  co_await std::move(work);
  co_return json_reply("null");
}

constexpr CommandBody bodies[] = {
    {"cancel_install", nullptr, &cancel_install_body},
    {"check_for_updates", nullptr, &check_for_updates_body},
    {"discard_partial_install", nullptr, &discard_partial_install_body},
    {"install_updates", &install_updates_body, nullptr},
    {"running_games", &running_games_body, nullptr},
};

}  // namespace

std::span<const CommandBody> commands() { return bodies; }

}  // namespace orvane::update
