#pragma once
// This module's command declarations, for the dispatcher, and the
// module's parts taken from the whole state, for the code that holds it.

#include <span>

#include "core/command.hpp"

namespace orvane::game {

struct LaunchParts;
struct HandoffContext;
namespace vr {
struct LinkContext;
}

std::span<const Command> commands();

LaunchParts launch_parts(const AppState& state);
// The launch's parts and the configured game; the game is started by the
// launch, or by the stand-in a test registered on the shell.
HandoffContext handoff_context(const Call& call);
vr::LinkContext link_context(const AppState& state);

}  // namespace orvane::game
