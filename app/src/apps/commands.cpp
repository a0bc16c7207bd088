#include "apps/commands.hpp"

namespace orvane::apps {

// Each body of this module is one entry here.
std::span<const CommandBody> commands() { return {}; }

}  // namespace orvane::apps
