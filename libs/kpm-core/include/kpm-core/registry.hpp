#pragma once

// The package registry as kpm talks to it.

#include <string>

namespace kpm_core::registry {

// "kpm/1.0.2".
std::string user_agent();

}  // namespace kpm_core::registry
