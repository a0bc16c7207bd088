#include "chat/commands.hpp"

#include "chat/hub.hpp"

namespace orvane::chat {

namespace {

std::optional<shell::CommandReply> chat_reconnect(Call& call) {
  call.hub->wake();
  return json_reply("null");
}

constexpr CommandBody bodies[] = {
    {"chat_reconnect", &chat_reconnect},
};

}  // namespace

std::span<const CommandBody> commands() { return bodies; }

}  // namespace orvane::chat
