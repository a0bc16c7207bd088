/*
 * Carries a call answer or an instance join to the game. Both entry points trim and validate the
 * id, then require a signed-in session, then queue a notice to the connected game clients, and
 * start the game only when no client took it. The state is held by shared pointer across the
 * suspensions, while the shell is a plain reference and must outlive the coroutine.
 */
#include "ipc/game_handoff.hpp"

#include <utility>

#include "app_state.hpp"
#include "auth/session.hpp"
#include "game/launch.hpp"
#include "logging/logging.hpp"
#include "orvane-ipc/message.hpp"
#include "orvane-ipc/targets.hpp"
#include "records/utf8.hpp"
#include "shell/shell.hpp"

namespace orvane::ipc {

namespace {

constexpr std::string_view log_target = "orvane_launcher::ipc";
constexpr std::string_view not_installed = "Tolmek is not installed yet.";

std::string trimmed(std::string_view text) { return std::string(records::trim_white_space(text)); }

// The session lock lives in this coroutine alone and is released when it returns, so it is not
// held while the game is notified or launched. An empty token counts as signed out.
boost::asio::awaitable<bool> signed_in(AppState& state) {
  auto lock = state.session->lock();
  auto session = co_await std::move(lock);
  const auto token = auth::signed_in_token(*session);
  co_return token && !token->empty();
}

// Queues the notice to every game client of the configured game; how many took it.
std::size_t notify_game(AppState& state, const orvane_ipc::Notification& notice) {
  const std::string& game_id = state.config->content.game_id;
  std::size_t reached = 0;
  // Clients with a peer identity are passed over even when their app is the configured game. A
  // client whose notify yields zero adds nothing, so a total of 0 sends the callers on to the
  // launch.
  for (const auto& client : state.ipc_sessions->clients())
    if (!client->peer() && client->app() == game_id) reached += state.ipc_sessions->notify(client->id(), notice);
  return reached;
}

// Starts the configured game with the one extra argument. The error is the
// launch's text, or why it started nothing.
boost::asio::awaitable<std::expected<void, std::string>> launch_with(shell::Shell& app, std::shared_ptr<AppState> state,
                                                                     std::string argument) {
  boundary::LaunchRequest request;
  request.extra_args = {std::move(argument)};
  std::string game_id = state->config->content.game_id;
  auto stand_in = app.state<HandoffLaunch>();
  auto launching = stand_in ? stand_in->launch(app, state, std::move(game_id), std::move(request))
                            : game::launch(app, state, std::move(game_id), std::move(request));
  auto outcome = co_await std::move(launching);
  // Two different failures end here: the launch itself reports an error, or it succeeds as a call
  // but spawned no process. The second gives the outcome's note, or the not-installed text when
  // there is no note.
  if (!outcome) co_return std::unexpected(std::move(outcome.error()));
  if (!outcome->spawned) co_return std::unexpected(outcome->note.value_or(std::string(not_installed)));
  co_return std::expected<void, std::string>{};
}

}  // namespace

std::string_view outcome_word(HandoffOutcome outcome) { return outcome == HandoffOutcome::Sent ? "sent" : "launched"; }

boost::asio::awaitable<std::expected<HandoffOutcome, std::string>> answer_call(shell::Shell& app,
                                                                               std::shared_ptr<AppState> state,
                                                                               std::string call_id) {
  // The id is trimmed before it is validated, so " 123 " is checked as "123", and that same text
  // goes into the notice and the launch argument.
  const orvane_ipc::CallTarget target{trimmed(call_id)};
  if (auto broken = orvane_ipc::CallTarget::validate(target)) co_return std::unexpected(std::string(*broken));
  auto checking = signed_in(*state);
  // Asked only after the id has passed, so a malformed id is reported as such even to a signed-out
  // user.
  const bool in = co_await std::move(checking);
  if (!in) co_return std::unexpected(std::string("Sign in to answer a call."));

  records::Object params;
  params.set("callId", target.call_id);
  if (const std::size_t reached = notify_game(*state, {records::Value(std::move(params)), "2.0", "call/answer"})) {
    LOG_INFO(log_target, "ipc call/answer", {{"clients", reached}});
    co_return HandoffOutcome::Sent;
  }
  // Reached only when no client took the notice. For the id "123" the game gets
  // "--answer-call=123".
  auto launching = launch_with(app, state, "--answer-call=" + target.call_id);
  auto launched = co_await std::move(launching);
  if (!launched) co_return std::unexpected(std::move(launched.error()));
  LOG_INFO(log_target, "launched Tolmek to answer a call");
  co_return HandoffOutcome::Launched;
}

boost::asio::awaitable<std::expected<HandoffOutcome, std::string>> join_instance(shell::Shell& app,
                                                                                 std::shared_ptr<AppState> state,
                                                                                 std::string instance_id,
                                                                                 std::optional<std::string> label) {
  orvane_ipc::InstanceTarget target{trimmed(instance_id), std::nullopt};
  // A label that is only white space is treated as if none was given, so it is not validated or
  // sent as an empty name.
  if (label) {
    std::string name = trimmed(*label);
    if (!name.empty()) target.label = std::move(name);
  }
  if (auto broken = orvane_ipc::InstanceTarget::validate(target)) co_return std::unexpected(std::string(*broken));
  auto checking = signed_in(*state);
  const bool in = co_await std::move(checking);
  if (!in) co_return std::unexpected(std::string("Sign in to join a friend."));

  records::Object params;
  params.set("instanceId", target.instance_id);
  // The key is set in either case; without a label it holds a default-constructed value.
  params.set("label", target.label ? records::Value(*target.label) : records::Value());
  if (const std::size_t reached = notify_game(*state, {records::Value(std::move(params)), "2.0", "instance/join"})) {
    LOG_INFO(log_target, "ipc instance/join", {{"clients", reached}});
    co_return HandoffOutcome::Sent;
  }
  // The label travels only in the notice; a freshly started game gets just the instance id.
  auto launching = launch_with(app, state, "--join-instance=" + target.instance_id);
  auto launched = co_await std::move(launching);
  if (!launched) co_return std::unexpected(std::move(launched.error()));
  LOG_INFO(log_target, "launched Tolmek to join an instance");
  co_return HandoffOutcome::Launched;
}

}  // namespace orvane::ipc
