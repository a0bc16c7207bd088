/*
 * Maps platforms to display names and to the lowercase wire names that read_platform matches; a
 * value outside the enum falls back to the Windows name.
 */
#include "kdist-core/manifest/platform.hpp"

namespace kdist_core::manifest {

std::string_view display_name(Platform p) {
  switch (p) {
    case Platform::Windows: return "Windows";
    case Platform::Linux: return "Linux";
    case Platform::Mac: return "Mac";
  }
  return "Windows";
}

std::string_view wire_name(Platform p) {
  switch (p) {
    case Platform::Windows: return "windows";
    case Platform::Linux: return "linux";
    case Platform::Mac: return "mac";
  }
  return "windows";
}

}  // namespace kdist_core::manifest
