#include "accelerator/commands.hpp"

namespace orvane::accelerator {

// Each body of this module is one entry here.
std::span<const CommandBody> commands() { return {}; }

}  // namespace orvane::accelerator
