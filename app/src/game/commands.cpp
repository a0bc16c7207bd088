/*
 * Gathers what the game module needs from the app state, and declares the commands that launch
 * games, read and change launch options, and join an instance. The context functions bundle stores
 * and parts into values, so the work they are passed to does not have to reach back into the app
 * state. The command bodies pick the smallest bundle that serves them and hand over their typed
 * arguments. The dispatcher has checked the arguments and the injected values before a body runs.
 */
#include "game/commands.hpp"

#include "core/app_state.hpp"
#include "game/handoff.hpp"
#include "game/launch.hpp"
#include "game/options_commands.hpp"
#include "game/vr/link_task.hpp"
#include "ipc/parts.hpp"
#include "update/commands.hpp"

namespace orvane::game {

// The values are matched to LaunchParts by position, so a change to its members must be repeated
// here in the same order.
LaunchParts launch_parts(const AppState& state) {
  return {state.session,
          state.settings,
          state.installed,
          state.installs,
          state.events(),
          state.runtime,
          state.shared_part<ipc::IpcParts>()};
}

// Linking builds on the same launch parts and adds the install context and the SteamVR parts.
vr::LinkContext link_context(const AppState& state) {
  return {launch_parts(state), update::install_context(state), state.shared_part<steamvr::SteamVrParts>()};
}

// Reads call.state without a test, so a command that uses this must inject the app state.
HandoffContext handoff_context(const Call& call) {
  HandoffContext context{launch_parts(*call.state), call.state->config->content.game_id, {}};
  // A HandoffLaunch registered as a part replaces the whole start value, which lets the way of
  // launching be swapped. Without one, only its launch member is set, to the real launch.
  if (auto handoff = call.find_part<HandoffLaunch>()) {
    context.start = *handoff;
  } else {
    // Captures nothing: the poster, the parts and the request arrive with the call, so the
    // function may outlive the Call it was made for.
    context.start.launch = [](shell::Poster to_shell, LaunchParts launching, std::string game_id,
                              boundary::LaunchRequest request) {
      return launch(std::move(to_shell), std::move(launching), std::move(game_id), std::move(request));
    };
  }
  return context;
}

}  // namespace orvane::game

// The specialization has to come before the table below, where the type is first used as a
// parameter, and outside orvane::game, because the template belongs to the enclosing namespace.
template <>
struct orvane::ParamKind<boundary::LaunchRequest> {
  static constexpr std::string_view text = "LaunchRequest";
};
template <>
struct orvane::ParamKind<boundary::LaunchOverrides> {
  static constexpr std::string_view text = "LaunchOverrides";
};

namespace orvane::game {

namespace {

// Enough for the commands that only look at or change launch options, which need neither the
// events nor the runtime.
LaunchStores stores_of(const Call& call) { return {call.state->settings, call.state->installed}; }

// Uses the shell's poster, which is why its row injects the handle as well as the app state.
auto launch_game(Call& call, std::string game_id, boundary::LaunchRequest req) {
  return launch(call.app.poster(), launch_parts(*call.state), std::move(game_id), std::move(req));
}

auto launch_profiles_body(Call& call, std::string game_id) {
  return launch_profiles(stores_of(call), std::move(game_id));
}

auto get_launch_options_body(Call& call, std::string game_id, std::string profile_id) {
  return get_launch_options(stores_of(call), std::move(game_id), std::move(profile_id));
}

auto set_launch_options_body(Call& call, std::string game_id, std::string profile_id,
                             boundary::LaunchOverrides options) {
  return set_launch_options(stores_of(call), std::move(game_id), std::move(profile_id), std::move(options));
}

// Takes the same arguments as launch_game but gets only the stores, with no poster and no runtime.
auto dry_run_launch_body(Call& call, std::string game_id, boundary::LaunchRequest req) {
  return dry_run_launch(stores_of(call), std::move(game_id), std::move(req));
}

// Keeps a reference to the call across the wait; the dispatcher holds the Call in its own
// suspended coroutine until this one ends. As the outcome is turned into a Reply here, the return
// type no longer shows what is answered, so the row names it with answers.
boost::asio::awaitable<Reply> join_instance_command(Call& call, std::string instance_id,
                                                    std::optional<std::string> label) {
  auto joining = join_instance(call.app.poster(), handoff_context(call), std::move(instance_id), std::move(label));
  auto outcome = co_await std::move(joining);
  co_return handoff_reply(outcome);
}

}  // namespace

std::span<const Command> commands() {
  // The dispatcher looks arguments up by these exact keys, such as "gameId", and checks them in
  // the order given, so that order decides which error is reported first. The order of the rows is
  // free, because the index sorts them by section and name.
  static const Command list[] = {
      command<&dry_run_launch_body>("dry_run_launch", Section::games, RunMode::task, inject_app_state,
                                    param<std::string>("gameId"), param<boundary::LaunchRequest>("req")),
      command<&get_launch_options_body>("get_launch_options", Section::games, RunMode::task, inject_app_state,
                                        param<std::string>("gameId"), param<std::string>("profileId")),
      command<&join_instance_command>("join_instance", Section::local_programs, RunMode::task,
                                      inject_handle | inject_app_state, param<std::string>("instanceId"),
                                      param<std::optional<std::string>>("label"))
          .answers<HandoffOutcome>(),
      command<&launch_game>("launch_game", Section::games, RunMode::task, inject_handle | inject_app_state,
                            param<std::string>("gameId"), param<boundary::LaunchRequest>("req")),
      command<&launch_profiles_body>("launch_profiles", Section::games, RunMode::task, inject_app_state,
                                     param<std::string>("gameId")),
      command<&set_launch_options_body>("set_launch_options", Section::games, RunMode::task, inject_app_state,
                                        param<std::string>("gameId"), param<std::string>("profileId"),
                                        param<boundary::LaunchOverrides>("options")),
  };
  return list;
}

}  // namespace orvane::game
