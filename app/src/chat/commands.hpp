#pragma once
// This module's command declarations, for the dispatcher.

#include <span>

#include "core/command.hpp"

namespace orvane::chat {

std::span<const Command> commands();

}  // namespace orvane::chat
