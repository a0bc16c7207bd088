#pragma once
// The bodies of the Accelerator's commands, for the dispatcher's index.

#include <span>

#include "core/command.hpp"

namespace orvane::kpm::accelerator {

std::span<const CommandBody> commands();

}  // namespace orvane::kpm::accelerator
