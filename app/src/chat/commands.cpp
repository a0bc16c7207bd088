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

Reply chat_reconnect(Call& call) {
  call.part<ChatHub>().wake();
  return json_reply("null");
}

// The one command whose error reaches the page as an object.
boost::asio::awaitable<Reply> chat_request(Call& call, std::string op, records::Value variables) {
  auto sending = request(call.state->api_endpoints, call.state->session, call.part<ChatHub>(), std::move(op),
                         std::move(variables));
  auto outcome = co_await std::move(sending);
  if (!outcome) co_return shell::CommandReply::error_value(outcome.error().json());
  co_return record_reply(*outcome);
}

// An id of nothing but white space is no conversation; any other is kept as received.
Reply chat_watch(Call& call, std::optional<std::string> id) {
  if (id && records::trim_white_space(*id).empty()) id.reset();
  call.part<ChatHub>().watch(std::move(id));
  return json_reply("null");
}

// Blank ids count as unset in the check, yet a blank second one is sent on.
Reply chat_show_in_game(Call& call, std::optional<std::string> conversation_id, std::optional<std::string> user_id) {
  orvane_ipc::ChatTarget target{std::move(conversation_id), std::move(user_id)};
  if (auto broken = orvane_ipc::ChatTarget::validate(target))
    return shell::CommandReply::error_text(std::string(*broken));
  return json_reply(ipc::show_chat_in_game(*call.state->part<ipc::IpcParts>().sessions, target) > 0 ? "true" : "false");
}

Reply chat_connection_status(Call& call) { return record_reply(call.part<ChatHub>().connection_status()); }

Reply chat_set_unread(Call& call, std::uint32_t count) {
  set_unread(call.app, count);
  return json_reply("null");
}

}  // namespace

std::span<const Command> commands() {
  static const Command list[] = {
      command<&chat_connection_status>("chat_connection_status", Section::chat, RunMode::at_once, inject_chat_hub)
          .answers<boundary::ChatConnectionStatus>(),
      command<&chat_reconnect>("chat_reconnect", Section::app, RunMode::at_once, inject_chat_hub).answers<void>(),
      command<&chat_request>("chat_request", Section::chat, RunMode::task, inject_app_state | inject_chat_hub,
                             param<std::string>("op"), param<records::Value>("variables"))
          .answers<records::Value>()
          .state_named("appState"),
      command<&chat_set_unread>("chat_set_unread", Section::chat, RunMode::at_once, inject_handle,
                                param<std::uint32_t>("count"))
          .answers<void>(),
      command<&chat_show_in_game>("chat_show_in_game", Section::app, RunMode::at_once, inject_handle | inject_app_state,
                                  param<std::optional<std::string>>("conversationId"),
                                  param<std::optional<std::string>>("userId"))
          .answers<bool>(),
      command<&chat_watch>("chat_watch", Section::chat, RunMode::at_once, inject_chat_hub,
                           param<std::optional<std::string>>("conversationId"))
          .answers<void>(),
  };
  return list;
}

}  // namespace orvane::chat
