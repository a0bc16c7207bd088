#pragma once

#include <string>
#include <vector>

namespace orvane {

// The launcher's spine: decides what kind of process this is and runs it.
// Returns only in the early-exit cases; the exit code is the process's.
int run(std::vector<std::string> args);

}  // namespace orvane
