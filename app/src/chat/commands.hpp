#pragma once
// This module's command declarations, for the dispatcher.

#include <span>

#include "core/command.hpp"

namespace orvane::chat {

class ChatHub;

// The chat hub, for the commands that take it.
inline constexpr Injected<ChatHub> inject_chat_hub{4, "hub"};

std::span<const Command> commands();

}  // namespace orvane::chat
