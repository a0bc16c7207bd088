/*
 * Brings a request to the configured game in one of two ways: as a notice to its clients on the
 * session channel or, when none of them took it, as the one extra argument of a fresh launch.
 * join_instance cleans and checks its input and builds the notice and texts; hand_off then checks
 * the sign-in, tries notify_game and falls back to launch_with. What differs between kinds of
 * request travels in HandoffTexts, so hand_off itself holds no wording of its own. The outcome or
 * error finally becomes the shell's reply in handoff_reply.
 */
#include "game/handoff.hpp"

#include <utility>

#include "auth/session.hpp"
#include "ipc/clients.hpp"
#include "ipc/parts.hpp"
#include "logging/logging.hpp"
#include "orvane-ipc/targets.hpp"
#include "records/utf8.hpp"
#include "shell/command_bridge.hpp"

namespace orvane::game {

namespace {

constexpr std::string_view log_target = "orvane_launcher::ipc";
constexpr std::string_view not_installed = "Tolmek is not installed yet.";

std::string trimmed(std::string_view text) { return std::string(records::trim_white_space(text)); }

// An empty token counts as signed out, just like a missing one. The session lock ends with this
// coroutine, so the caller goes on without holding it.
boost::asio::awaitable<bool> signed_in(orvane::core::SessionStore session_store) {
  auto lock = session_store.lock();
  auto session = co_await std::move(lock);
  const auto token = auth::signed_in_token(*session);
  co_return token && !token->empty();
}

// Queues the notice to every game client of the configured game; how many took it.
std::size_t notify_game(ipc::Sessions& sessions, const std::string& game_id, const orvane_ipc::Notification& notice) {
  std::size_t reached = 0;
  // Clients with a peer and clients of other games are passed over. The sum follows what notify
  // reports, not how many matched: two matching clients of which one takes the notice give 1, and
  // a sum of 0 makes hand_off start the game.
  for (const auto& client : sessions.clients())
    if (!client->peer() && client->app() == game_id) reached += sessions.notify(client->id(), notice);
  return reached;
}

// Starts the configured game with the one extra argument. The error is the
// launch's text, or why it started nothing.
boost::asio::awaitable<std::expected<void, GameError>> launch_with(shell::Poster to_shell, HandoffContext context,
                                                                   std::string argument) {
  boundary::LaunchRequest request;
  request.extra_args = {std::move(argument)};
  // The context stays in this frame until the launch is done, which keeps the std::function alive,
  // and with it the captures a coroutine lambda inside it may still read.
  auto launching = context.start.launch(std::move(to_shell), context.launch, context.game_id, std::move(request));
  auto outcome = co_await std::move(launching);
  if (!outcome) co_return std::unexpected(std::move(outcome.error()));
  // A launch can return without an error and still have started nothing, for instance when the
  // folder is busy. The request then reached no game, so that outcome becomes an error here.
  if (!outcome->spawned)
    co_return core::fail(GameFailure::not_started, outcome->note.value_or(std::string(not_installed)));
  co_return std::expected<void, GameError>{};
}

}  // namespace

// The lookup's result is dereferenced directly, which relies on both enumerators having a row in
// the Codec's words; a new enumerator needs its row there too.
std::string_view outcome_word(HandoffOutcome outcome) { return records::Codec<HandoffOutcome>::find(outcome)->text; }

shell::CommandReply handoff_reply(const std::expected<HandoffOutcome, GameError>& outcome) {
  if (!outcome) return shell::CommandReply::error_text(outcome.error().text);
  return shell::CommandReply::result(shell::json_quote(outcome_word(*outcome)));
}

boost::asio::awaitable<std::expected<HandoffOutcome, GameError>> hand_off(shell::Poster to_shell,
                                                                          HandoffContext context, HandoffTexts kind,
                                                                          orvane_ipc::Notification notice,
                                                                          std::string id) {
  // This comes before the notice as well as the launch, so a signed-out user is refused even while
  // a game is connected.
  auto checking = signed_in(context.launch.session);
  const bool in = co_await std::move(checking);
  if (!in) co_return core::fail(GameFailure::not_signed_in, std::move(kind.sign_in_text));

  // One client that took the notice is enough to end here, so a connected game is not started a
  // second time.
  if (const std::size_t reached = notify_game(*context.launch.ipc->sessions, context.game_id, notice)) {
    LOG_INFO(log_target, kind.sent_line, {{"clients", reached}});
    co_return HandoffOutcome::Sent;
  }
  // The prefix and id are joined as they are: "--join-instance=" and "i-1" give
  // "--join-instance=i-1". The context can be moved now because notify_game is done with it; kind
  // is still needed for the log line below.
  auto launching = launch_with(std::move(to_shell), std::move(context), kind.argument_prefix + id);
  auto launched = co_await std::move(launching);
  if (!launched) co_return std::unexpected(std::move(launched.error()));
  LOG_INFO(log_target, kind.launched_line);
  co_return HandoffOutcome::Launched;
}

boost::asio::awaitable<std::expected<HandoffOutcome, GameError>> join_instance(shell::Poster to_shell,
                                                                               HandoffContext context,
                                                                               std::string instance_id,
                                                                               std::optional<std::string> label) {
  // Trimmed before validation, so the id that was checked is the same one that goes into the
  // notice and the argument.
  orvane_ipc::InstanceTarget target{trimmed(instance_id), std::nullopt};
  if (label) {
    std::string name = trimmed(*label);
    // A label of nothing but white space is treated like no label.
    if (!name.empty()) target.label = std::move(name);
  }
  if (auto broken = orvane_ipc::InstanceTarget::validate(target))
    co_return core::fail(GameFailure::bad_target, std::string(*broken));

  records::Object params;
  params.set("instanceId", target.instance_id);
  // The key is present even without a label, with an empty Value. A game started by the launch
  // gets the id alone, as the label travels just in the notice.
  params.set("label", target.label ? records::Value(*target.label) : records::Value());
  HandoffTexts kind{"Sign in to join a friend.", "--join-instance=", "ipc instance/join",
                    "launched Tolmek to join an instance"};
  auto handing = hand_off(std::move(to_shell), std::move(context), std::move(kind),
                          {records::Value(std::move(params)), "2.0", "instance/join"}, target.instance_id);
  co_return co_await std::move(handing);
}

}  // namespace orvane::game
