#pragma once

// The package manifest (`package.json`): its lenient reading, the strict check
// made before packing, and the two name rules the rest of kpm reuses.

#include <string_view>

namespace kpm_core::manifest {

// A package name usable as a folder name: 1 to 214 bytes of [A-Za-z0-9._-],
// neither starting nor ending with a dot.
bool is_safe_name(std::string_view name);

// A package id: at most 214 bytes of [a-z0-9._-], at least one dot, and no
// empty part between dots.
bool is_reverse_dns_name(std::string_view name);

}  // namespace kpm_core::manifest
