#include "orvane-launcher-core/protected_folders.hpp"

#include <cstdlib>
#include <system_error>
#include <vector>

#include "orvane-launcher-core/paths.hpp"
#include "orvane-launcher-core/project_delete.hpp"

namespace orvane_launcher_core::protected_folders {

namespace fs = std::filesystem;
using project_delete::is_same_or_inside;

bool holds_protected_folder(const fs::path& folder) {
  if (!folder.is_absolute()) return true;
  std::vector<fs::path> kept{"/", paths::install_root(), paths::user_data_dir()};
  if (const char* home = std::getenv("HOME"); home && *home) kept.emplace_back(home);
  // The folder as named and as the links on its way resolve: either form
  // holding a kept folder is refused.
  std::error_code ec;
  const fs::path resolved = fs::weakly_canonical(folder, ec);
  for (const auto& k : kept) {
    if (is_same_or_inside(k, folder)) return true;
    std::error_code kec;
    const fs::path k_resolved = fs::weakly_canonical(k, kec);
    if (!ec && !kec && is_same_or_inside(k_resolved, resolved)) return true;
  }
  return false;
}

}  // namespace orvane_launcher_core::protected_folders
