#pragma once
// This module's command declarations, for the dispatcher.

#include <span>

#include "core/command.hpp"

namespace orvane::self_update {

struct SelfUpdateState;

// The staged launcher update, for the commands that take it.
inline constexpr Injected<SelfUpdateState> inject_self_update{8, "su"};

std::span<const Command> commands();

}  // namespace orvane::self_update
