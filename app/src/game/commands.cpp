#include "game/commands.hpp"

#include "core/app_state.hpp"
#include "game/handoff.hpp"
#include "game/launch.hpp"
#include "game/options_commands.hpp"
#include "game/vr/link_task.hpp"
#include "ipc/parts.hpp"
#include "update/commands.hpp"

namespace orvane::game {

LaunchContext launch_context(const AppState& state) {
  return {state.session, state.settings, state.installed, state.installs, state.runtime,
          state.ipc_shared()};
}

vr::LinkContext link_context(const AppState& state) {
  return {launch_context(state), update::install_context(state), state.steamvr_shared()};
}

HandoffContext handoff_context(const Call& call) {
  HandoffContext context{launch_context(*call.state), call.state->config->content.game_id, {}};
  if (auto stand_in = call.app.state<HandoffLaunch>()) {
    context.start = *stand_in;
  } else {
    context.start.launch = [](shell::Shell& app, LaunchContext launching, std::string game_id,
                              boundary::LaunchRequest request) {
      return launch(app, std::move(launching), std::move(game_id), std::move(request));
    };
  }
  return context;
}

namespace {

LaunchStores stores_of(const Call& call) { return {call.state->settings, call.state->installed}; }

boost::asio::awaitable<std::optional<shell::CommandReply>> launch_game(Call& call) {
  auto started = launch(call.app, launch_context(*call.state), call.get<std::string>("gameId"),
                        call.get<boundary::LaunchRequest>("req"));
  auto outcome = co_await std::move(started);
  co_return reply_of(outcome);
}

boost::asio::awaitable<std::optional<shell::CommandReply>> launch_profiles_body(Call& call) {
  auto listing = launch_profiles(stores_of(call), call.get<std::string>("gameId"));
  auto choices = co_await std::move(listing);
  co_return record_reply(choices);
}

boost::asio::awaitable<std::optional<shell::CommandReply>> get_launch_options_body(Call& call) {
  auto reading = get_launch_options(stores_of(call), call.get<std::string>("gameId"), call.get<std::string>("profileId"));
  auto view = co_await std::move(reading);
  co_return record_reply(view);
}

boost::asio::awaitable<std::optional<shell::CommandReply>> set_launch_options_body(Call& call) {
  auto saving = set_launch_options(stores_of(call), call.get<std::string>("gameId"), call.get<std::string>("profileId"),
                                   call.get<boundary::LaunchOverrides>("options"));
  auto view = co_await std::move(saving);
  co_return reply_of(view);
}

boost::asio::awaitable<std::optional<shell::CommandReply>> dry_run_launch_body(Call& call) {
  auto checking = dry_run_launch(stores_of(call), call.get<std::string>("gameId"), call.get<boundary::LaunchRequest>("req"));
  auto outcome = co_await std::move(checking);
  co_return reply_of(outcome);
}

boost::asio::awaitable<std::optional<shell::CommandReply>> join_instance_command(Call& call) {
  auto joining = join_instance(call.app, handoff_context(call), call.get<std::string>("instanceId"), call.opt_text("label"));
  auto outcome = co_await std::move(joining);
  co_return handoff_reply(outcome);
}

constexpr CommandBody bodies[] = {
    {"dry_run_launch", nullptr, &dry_run_launch_body},
    {"get_launch_options", nullptr, &get_launch_options_body},
    {"join_instance", nullptr, &join_instance_command},
    {"launch_game", nullptr, &launch_game},
    {"launch_profiles", nullptr, &launch_profiles_body},
    {"set_launch_options", nullptr, &set_launch_options_body},
};

}  // namespace

std::span<const CommandBody> commands() { return bodies; }

}  // namespace orvane::game
