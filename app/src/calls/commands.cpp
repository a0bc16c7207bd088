#include "calls/commands.hpp"

#include "calls/answer_call.hpp"
#include "calls/call_links.hpp"
#include "core/app_state.hpp"
#include "game/commands.hpp"
#include "game/handoff.hpp"

namespace orvane::calls {

namespace {

std::optional<shell::CommandReply> call_take_link(Call& call) {
  auto id = take_call_link(call.app);
  return json_reply(id ? shell::json_quote(*id) : "null");
}

boost::asio::awaitable<std::optional<shell::CommandReply>> answer_call_command(Call& call) {
  auto answering = answer_call(call.app, game::handoff_context(call), call.get<std::string>("callId"));
  auto outcome = co_await std::move(answering);
  co_return game::handoff_reply(outcome);
}

constexpr CommandBody bodies[] = {
    {"answer_call", nullptr, &answer_call_command},
    {"call_take_link", &call_take_link},
};

}  // namespace

std::span<const CommandBody> commands() { return bodies; }

}  // namespace orvane::calls
