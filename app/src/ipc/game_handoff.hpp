#pragma once
// Answering a call and joining an instance happen in the game: the request
// goes to the running game as a notice, or, when no game is connected, the
// game is started with it as one extra argument.
//
//   auto outcome = co_await ipc::answer_call(app, state, " 123 ");   // "sent" or "launched"

#include <boost/asio/awaitable.hpp>

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "boundary/launch_records.hpp"

namespace shell {
class Shell;
}

namespace orvane {
struct AppState;
}

namespace orvane::ipc {

enum class HandoffOutcome { Sent, Launched };
std::string_view outcome_word(HandoffOutcome outcome);  // "sent", "launched"

// How the game is started for a hand-off: the game launch, unless a test
// registers a stand-in of this type as the shell's managed state.
struct HandoffLaunch {
  using Result = std::expected<boundary::LaunchOutcome, std::string>;
  std::function<boost::asio::awaitable<Result>(shell::Shell&, std::shared_ptr<AppState>, std::string game_id,
                                               boundary::LaunchRequest)>
      launch;
};

boost::asio::awaitable<std::expected<HandoffOutcome, std::string>> answer_call(shell::Shell& app,
                                                                               std::shared_ptr<AppState> state,
                                                                               std::string call_id);
boost::asio::awaitable<std::expected<HandoffOutcome, std::string>> join_instance(shell::Shell& app,
                                                                                 std::shared_ptr<AppState> state,
                                                                                 std::string instance_id,
                                                                                 std::optional<std::string> label);

}  // namespace orvane::ipc
