#pragma once
// Requests that happen in the game (answering a call, joining an instance):
// the request goes to the running game as a notice, or, when no game is
// connected, the game is started with it as one extra argument.
//
//   auto outcome = co_await game::join_instance(app.poster(), handoff, "i-1", "Lobby");   // "sent" or "launched"

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "boundary/launch_records.hpp"
#include "game/failure.hpp"
#include "game/launch_context.hpp"
#include "orvane-ipc/message.hpp"
#include "records/records.hpp"
#include "shell/poster.hpp"

namespace shell {
struct CommandReply;
}

namespace orvane::game {

enum class HandoffOutcome { Sent, Launched };
std::string_view outcome_word(HandoffOutcome outcome);  // "sent", "launched"
// The command's answer: the outcome's word, or the error text.
shell::CommandReply handoff_reply(const std::expected<HandoffOutcome, GameError>& outcome);

// How the game is started for a hand-off: the game launch, unless a test
// adds a stand-in of this type to the shared state's parts (the command
// bodies look for it).
struct HandoffLaunch {
  using Result = std::expected<boundary::LaunchOutcome, GameError>;
  std::function<boost::asio::awaitable<Result>(shell::Poster, LaunchParts, std::string game_id,
                                               boundary::LaunchRequest)>
      launch;
};

// What a hand-off reaches: the launch's parts, the configured game, and how
// that game is started.
struct HandoffContext {
  LaunchParts launch;
  std::string game_id;
  HandoffLaunch start;
};

// What one kind of hand-off says: the refusal when signed out, the game's
// argument prefix and the log lines of both ways.
struct HandoffTexts {
  std::string sign_in_text;
  std::string argument_prefix;  // followed by the request's id
  std::string sent_line;
  std::string launched_line;
};

// Signed in, sends `notice` to the running game, else starts the game with
// the prefix and `id` as its one extra argument. Fails as the launch did, or
// `not_signed_in` with the kind's own text, or `not_started` when the launch
// started nothing.
boost::asio::awaitable<std::expected<HandoffOutcome, GameError>> hand_off(shell::Poster to_shell,
                                                                          HandoffContext context, HandoffTexts kind,
                                                                          orvane_ipc::Notification notice,
                                                                          std::string id);

boost::asio::awaitable<std::expected<HandoffOutcome, GameError>> join_instance(shell::Poster to_shell,
                                                                               HandoffContext context,
                                                                               std::string instance_id,
                                                                               std::optional<std::string> label);

}  // namespace orvane::game

// The hand-off's answer: "sent" or "launched".
template <>
struct records::Codec<orvane::game::HandoffOutcome> : records::Words<orvane::game::HandoffOutcome> {
  using E = orvane::game::HandoffOutcome;
  static constexpr std::array words = {records::Word<E>{E::Sent, "sent"}, records::Word<E>{E::Launched, "launched"}};
};
