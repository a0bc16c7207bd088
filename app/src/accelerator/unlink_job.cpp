/*
 * Restores one project's cache-server settings under a single hold of the config lock. It loads
 * the preferences, refuses if Unity has the project open, takes the link out of the loaded copy,
 * rewrites the project's settings and only then saves. Each failure returns early, leaving the
 * stored preferences as they were.
 */
#include "accelerator/unlink_job.hpp"

#include <mutex>

#include <fmt/format.h>

#include "accelerator/prefs.hpp"
#include "accelerator/project_status.hpp"
#include "kpm-core/accelerator/link.hpp"
#include "platform/process.hpp"

namespace orvane::accelerator {

namespace acc = kpm_core::accelerator;

std::expected<std::vector<std::string>, std::string> unlink_project_blocking(kpm::ConfigLock config_lock,
                                                                             const std::string& path) {
  std::lock_guard lock(config_lock);
  auto section = kpm::read_prefs();
  if (!section) return std::unexpected(std::move(section.error()));
  const std::filesystem::path folder(path);
  // Only a lock another program holds means open in Unity; a lock file that
  // cannot be checked says why.
  const auto lock_file = folder / unity_lock_file;
  const auto in_use = platform::file_in_use(lock_file);
  if (!in_use)
    return std::unexpected(fmt::format("could not tell whether Unity has the project open: {}: {}", lock_file.string(),
                                       in_use.error().message()));
  if (*in_use) return std::unexpected(std::string(open_in_unity_text));

  // Removes the link from the loaded copy only. A project with no recorded link is still
  // processed, with no previous settings to hand back.
  auto entry = acc::remove_linked(section->accelerator.linked, folder);
  auto outcome = acc::unlink_project(folder, entry ? entry->second.previous : std::nullopt);
  if (!outcome) return std::unexpected(error_text(outcome.error()));
  std::vector<std::string> unlinked;
  if (outcome->changed) unlinked.push_back(path);

  // Saved even when the settings file did not change, so a stale link is dropped too.
  if (auto saved = kpm::save_prefs(*section); !saved) return std::unexpected(std::move(saved.error()));
  return unlinked;
}

}  // namespace orvane::accelerator
