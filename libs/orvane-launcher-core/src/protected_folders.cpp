#include "orvane-launcher-core/protected_folders.hpp"

#include <cstdlib>

#include "orvane-launcher-core/paths.hpp"
#include "orvane-launcher-core/project_delete.hpp"
#include "platform/path_key.hpp"

namespace orvane_launcher_core::protected_folders {

namespace fs = std::filesystem;

bool key_is_same_or_inside(std::string_view inner, std::string_view outer) {
  if (inner.empty() || outer.empty()) return false;
  if (inner == outer) return true;
  if (outer == "/") return inner.starts_with('/');
  return inner.size() > outer.size() && inner.starts_with(outer) && inner[outer.size()] == '/';
}

Kept::Kept() {
  // The registry's own folder lies in the install root, so holding the root
  // does not cover being it.
  std::vector<fs::path> kept{"/", paths::install_root(), paths::default_library_dir(), paths::user_data_dir()};
  if (const char* home = std::getenv("HOME"); home && *home) kept.emplace_back(home);
  for (const auto& k : kept) folders_.emplace_back(platform::path_key(k), project_delete::comparable_path(k));
}

bool Kept::held_by(std::string_view written, std::string_view resolved) const {
  for (const auto& [w, r] : folders_) {
    if (key_is_same_or_inside(w, written) || key_is_same_or_inside(r, resolved)) return true;
  }
  return false;
}

bool holds_protected_folder(const fs::path& folder) {
  if (!folder.is_absolute()) return true;
  // The folder as named and as the links on its way resolve: either form
  // holding a kept folder is refused.
  return Kept().held_by(platform::path_key(folder), project_delete::comparable_path(folder));
}

}  // namespace orvane_launcher_core::protected_folders
