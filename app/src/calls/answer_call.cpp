/*
 * Checks a call id and passes it to game::hand_off in two forms, as a "call/answer" message and as
 * the value for the launch option, and returns that call's outcome unchanged.
 */
#include "calls/answer_call.hpp"

#include <utility>

#include "orvane-ipc/targets.hpp"
#include "records/utf8.hpp"

namespace orvane::calls {

boost::asio::awaitable<std::expected<game::HandoffOutcome, game::GameError>> answer_call(shell::Poster to_shell,
                                                                                         game::HandoffContext handoff,
                                                                                         std::string call_id) {
  // Trimmed before the check, so " 123 " is handed on as "123". An id that fails validation
  // returns bad_target before the game is involved.
  const orvane_ipc::CallTarget target{std::string(records::trim_white_space(call_id))};
  if (auto broken = orvane_ipc::CallTarget::validate(target))
    co_return core::fail(game::GameFailure::bad_target, std::string(*broken));

  records::Object params;
  params.set("callId", target.call_id);
  game::HandoffTexts kind{"Sign in to answer a call.", "--answer-call=", "ipc call/answer",
                          "launched Tolmek to answer a call"};
  auto handing = game::hand_off(std::move(to_shell), std::move(handoff), std::move(kind),
                                {records::Value(std::move(params)), "2.0", "call/answer"}, target.call_id);
  co_return co_await std::move(handing);
}

}  // namespace orvane::calls
