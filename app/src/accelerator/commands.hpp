#pragma once
// This module's command declarations, for the dispatcher.

#include <span>

#include "core/command.hpp"

namespace orvane::accelerator {

std::span<const Command> commands();

}  // namespace orvane::accelerator
