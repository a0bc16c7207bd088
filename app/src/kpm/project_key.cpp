/*
 * Treats two paths as one project when their platform path keys are equal, whatever their
 * spelling.
 */
#include "kpm/project_key.hpp"

#include "platform/path_key.hpp"

namespace orvane::kpm {

std::string project_key(const std::filesystem::path& path) { return platform::path_key(path); }

bool same_project(const std::filesystem::path& a, const std::filesystem::path& b) {
  return project_key(a) == project_key(b);
}

}  // namespace orvane::kpm
