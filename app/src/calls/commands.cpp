#include "calls/commands.hpp"

#include "calls/answer_call.hpp"
#include "calls/call_links.hpp"
#include "core/app_state.hpp"
#include "game/commands.hpp"
#include "game/handoff.hpp"

namespace orvane::calls {

namespace {

Reply call_take_link(Call& call) {
  const std::optional<std::string> id = call.part<PendingCallLink>().take();
  return json_reply(id ? shell::json_quote(*id) : "null");
}

boost::asio::awaitable<Reply> answer_call_body(Call& call, std::string call_id) {
  auto answering = answer_call(call.app.poster(), game::handoff_context(call), std::move(call_id));
  auto outcome = co_await std::move(answering);
  co_return game::handoff_reply(outcome);
}

}  // namespace

std::span<const Command> commands() {
  static const Command list[] = {
      command<&answer_call_body>("answer_call", Section::local_programs, RunMode::task,
                                 inject_handle | inject_app_state, param<std::string>("callId"))
          .answers<game::HandoffOutcome>(),
      command<&call_take_link>("call_take_link", Section::app, RunMode::at_once, 0)
          .answers<std::optional<std::string>>(),
  };
  return list;
}

}  // namespace orvane::calls
