#pragma once
// The bodies of this module's commands, for the dispatcher's index.

#include <span>

#include "command.hpp"

namespace orvane::custom_games {

std::span<const CommandBody> commands();

}  // namespace orvane::custom_games
