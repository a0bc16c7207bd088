/*
 * Tells whether a path's ".meta" companion is among the names, matched exactly.
 */
#include "kpm-core/archive.hpp"

namespace kpm_core::archive {

bool has_meta(const std::set<std::string, std::less<>>& names, std::string_view path) {
  std::string meta(path);
  meta += ".meta";
  return names.contains(meta);
}

}  // namespace kpm_core::archive
