#include "update/commands.hpp"

namespace orvane::update {

// Each body of this module is one entry here.
std::span<const CommandBody> commands() { return {}; }

}  // namespace orvane::update
