#pragma once
// This module's command declarations, for the dispatcher.

#include <span>

#include "core/command.hpp"

namespace orvane::self_update {

std::span<const Command> commands();

}  // namespace orvane::self_update
