#include "custom_games/commands.hpp"

namespace orvane::custom_games {

// Each body of this module is one entry here.
std::span<const CommandBody> commands() { return {}; }

}  // namespace orvane::custom_games
