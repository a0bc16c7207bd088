#pragma once
// The bodies of this module's commands, for the dispatcher's index, and the
// module's parts taken from the whole state, for the code that holds it.

#include <span>

#include "core/command.hpp"

namespace orvane::update {

struct InstallContext;

std::span<const CommandBody> commands();

InstallContext install_context(const AppState& state);

}  // namespace orvane::update
