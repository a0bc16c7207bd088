#include "kpm-core/registry.hpp"

#include "kpm-core/manifest.hpp"

namespace kpm_core::registry {

std::string user_agent() { return "kpm/" + std::string(kpm_version); }

}  // namespace kpm_core::registry
