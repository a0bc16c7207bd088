/*
 * Compares only a path's second component, ignoring ASCII case, with the names being installed, so
 * `Packages/Foo/x` matches `foo`.
 */
#include "kpm-core/install.hpp"
#include "support/text.hpp"
#include <base/ascii.hpp>

namespace kpm_core::install {

bool is_installed_path(std::span<const std::string> components, const std::set<std::string, std::less<>>& installing) {
  if (components.size() < 2) return false;
  for (const auto& name : installing) {
    if (base::iequals(name, components[1])) return true;
  }
  return false;
}

}  // namespace kpm_core::install
