#pragma once
// The commands the launcher's shell answers itself: the configuration view
// and the restart.

#include <span>

#include "core/command.hpp"

namespace orvane::shell_commands {

std::span<const Command> commands();

}  // namespace orvane::shell_commands
