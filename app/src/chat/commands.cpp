#include "chat/commands.hpp"

#include <utility>

#include "chat/hub.hpp"
#include "chat/request.hpp"

namespace orvane::chat {

namespace {

std::optional<shell::CommandReply> chat_reconnect(Call& call) {
  call.hub->wake();
  return json_reply("null");
}

// The one command whose error reaches the page as an object.
boost::asio::awaitable<std::optional<shell::CommandReply>> chat_request(Call& call) {
  const records::Value* variables = call.arg("variables");
  auto sending = request(*call.state, *call.hub, call.get<std::string>("op"),
                         variables ? *variables : records::Value());
  auto outcome = co_await std::move(sending);
  if (!outcome) co_return shell::CommandReply::error_value(outcome.error().json());
  co_return record_reply(*outcome);
}

constexpr CommandBody bodies[] = {
    {"chat_reconnect", &chat_reconnect},
    {"chat_request", nullptr, &chat_request},
};

}  // namespace

std::span<const CommandBody> commands() { return bodies; }

}  // namespace orvane::chat
