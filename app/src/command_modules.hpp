#pragma once
// The modules that answer commands. A module that gains its first command
// adds one line to command_modules.cpp; its declarations live in its
// commands.cpp.

#include <span>

#include "core/command.hpp"

namespace orvane {

using CommandList = std::span<const Command> (*)();

std::span<const CommandList> command_modules();

}  // namespace orvane
