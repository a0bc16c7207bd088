#pragma once
// The bodies of this module's commands, for the dispatcher's index.

#include <span>

#include "core/command.hpp"

namespace orvane::chat {

std::span<const CommandBody> commands();

}  // namespace orvane::chat
