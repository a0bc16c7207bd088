#pragma once
// This module's command declarations, for the dispatcher, and the
// module's parts taken from the whole state, for the code that holds it.

#include <span>

#include "core/command.hpp"

namespace orvane::update {

struct InstallContext;

std::span<const Command> commands();

InstallContext install_context(const AppState& state);

}  // namespace orvane::update
