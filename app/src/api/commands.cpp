#include "api/commands.hpp"

namespace orvane::api {

// Each body of this module is one entry here.
std::span<const CommandBody> commands() { return {}; }

}  // namespace orvane::api
