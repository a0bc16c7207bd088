#pragma once

#include <cstdint>
#include <string_view>

namespace kdist_core::manifest {

// Target platform of a depot, file or launch profile, in declaration order.
enum class Platform : std::uint8_t { Windows = 0, Linux = 1, Mac = 2 };

// "Windows", "Linux", "Mac".
std::string_view display_name(Platform p);
// "windows", "linux", "mac": the form records carry.
std::string_view wire_name(Platform p);

}  // namespace kdist_core::manifest

namespace kdist_core {
using manifest::Platform;
}
