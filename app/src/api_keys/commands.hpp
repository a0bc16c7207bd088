#pragma once
// This module's command declarations, for the dispatcher.

#include <span>

#include "core/command.hpp"

namespace orvane::api_keys {

std::span<const Command> commands();

}  // namespace orvane::api_keys
