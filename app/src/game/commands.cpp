#include "game/commands.hpp"

namespace orvane::game {

// Each body of this module is one entry here.
std::span<const CommandBody> commands() { return {}; }

}  // namespace orvane::game
