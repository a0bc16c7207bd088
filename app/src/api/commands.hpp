#pragma once
// The bodies of this module's commands, for the dispatcher's index.

#include <span>

#include "command.hpp"

namespace orvane::api {

std::span<const CommandBody> commands();

}  // namespace orvane::api
