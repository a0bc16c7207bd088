#pragma once
// Answering a call happens in the game: the call goes to the running game as
// a notice, or the game is started to answer it.
//
//   auto outcome = co_await calls::answer_call(app.poster(), handoff, " 123 ");   // "sent" or "launched"

#include <expected>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "game/handoff.hpp"

namespace orvane::calls {

boost::asio::awaitable<std::expected<game::HandoffOutcome, game::GameError>> answer_call(shell::Poster to_shell,
                                                                                         game::HandoffContext handoff,
                                                                                         std::string call_id);

}  // namespace orvane::calls
