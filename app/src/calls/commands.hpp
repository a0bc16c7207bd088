#pragma once
// The bodies of this module's commands, for the dispatcher's index.

#include <span>

#include "core/command.hpp"

namespace orvane::calls {

std::span<const CommandBody> commands();

}  // namespace orvane::calls
