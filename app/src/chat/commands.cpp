#include "chat/commands.hpp"

#include <cstdint>
#include <utility>

#include "chat/badge.hpp"
#include "chat/hub.hpp"
#include "chat/request.hpp"
#include "core/app_state.hpp"
#include "ipc/notices.hpp"
#include "ipc/parts.hpp"
#include "orvane-ipc/targets.hpp"
#include "records/utf8.hpp"

namespace orvane::chat {

namespace {

std::optional<shell::CommandReply> chat_reconnect(Call& call) {
  call.hub->wake();
  return json_reply("null");
}

// The one command whose error reaches the page as an object.
boost::asio::awaitable<std::optional<shell::CommandReply>> chat_request(Call& call) {
  const records::Value* variables = call.arg("variables");
  auto sending = request(call.state->api_endpoints, call.state->session, *call.hub, call.get<std::string>("op"),
                         variables ? *variables : records::Value());
  auto outcome = co_await std::move(sending);
  if (!outcome) co_return shell::CommandReply::error_value(outcome.error().json());
  co_return record_reply(*outcome);
}

// An id of nothing but white space is no conversation; any other is kept as received.
std::optional<shell::CommandReply> chat_watch(Call& call) {
  auto id = call.opt_text("conversationId");
  if (id && records::trim_white_space(*id).empty()) id.reset();
  call.hub->watch(std::move(id));
  return json_reply("null");
}

// Blank ids count as unset in the check, yet a blank second one is sent on.
std::optional<shell::CommandReply> chat_show_in_game(Call& call) {
  orvane_ipc::ChatTarget target{call.opt_text("conversationId"), call.opt_text("userId")};
  if (auto broken = orvane_ipc::ChatTarget::validate(target)) return shell::CommandReply::error_text(std::string(*broken));
  return json_reply(ipc::show_chat_in_game(*call.state->ipc().sessions, target) > 0 ? "true" : "false");
}

std::optional<shell::CommandReply> chat_connection_status(Call& call) {
  return record_reply(call.hub->connection_status());
}

std::optional<shell::CommandReply> chat_set_unread(Call& call) {
  set_unread(call.app, call.get<std::uint32_t>("count"));
  return json_reply("null");
}

constexpr CommandBody bodies[] = {
    {"chat_connection_status", &chat_connection_status},
    {"chat_reconnect", &chat_reconnect},
    {"chat_request", nullptr, &chat_request},
    {"chat_set_unread", &chat_set_unread},
    {"chat_show_in_game", &chat_show_in_game},
    {"chat_watch", &chat_watch},
};

}  // namespace

std::span<const CommandBody> commands() { return bodies; }

}  // namespace orvane::chat
