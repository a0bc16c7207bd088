#include "steamvr/commands.hpp"

namespace orvane::steamvr {

// Each body of this module is one entry here.
std::span<const CommandBody> commands() { return {}; }

}  // namespace orvane::steamvr
