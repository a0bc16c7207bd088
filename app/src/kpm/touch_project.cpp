/*
 * Reads the saved preferences, rewrites their project list and saves them as one step under the
 * config lock, then calls the project_opened hook if one is set. A failed read or save returns its
 * error and skips the hook.
 */
#include "kpm/touch_project.hpp"

#include <mutex>

#include "kpm-core/accelerator/prefs.hpp"
#include "kpm-core/errors.hpp"
#include "kpm/parts.hpp"
#include "kpm/prefs.hpp"

namespace orvane::kpm {

std::expected<void, std::string> touch_project(const LauncherParts& launcher, const std::filesystem::path& project) {
  const std::string shown = kpm_core::errors::display_path(project);
  {
    std::lock_guard lock(launcher.kpm.config_lock);
    auto section = read_prefs();
    if (!section) return std::unexpected(std::move(section.error()));
    retain_other_projects(section->projects, project);
    section->projects.insert(section->projects.begin(), shown);
    if (auto saved = save_prefs(*section); !saved) return saved;
  }
  // Outside the lock's scope, so a hook that takes config_lock does not deadlock here.
  if (launcher.kpm.project_opened) launcher.kpm.project_opened(launcher, shown);
  return {};
}

void retain_other_projects(std::vector<std::string>& projects, const std::filesystem::path& project) {
  std::erase_if(projects,
                [&](const std::string& known) { return kpm_core::accelerator::same_project(known, project); });
}

}  // namespace orvane::kpm
