/*
 * Moves the folders of locked packages out of the way and remembers each move as a pair. The
 * caller keeps the returned pairs and ends with one of two calls: restore_set_aside to go back, or
 * drop_set_aside to discard the old folders.
 */
#include "kpm/commands/repair.hpp"

#include <system_error>

#include <fmt/format.h>

#include "kpm-core/fs.hpp"
#include "kpm-core/manifest.hpp"

namespace orvane::kpm {

namespace {

namespace stdfs = std::filesystem;

// symlink_status does not follow links, so a link whose target is gone still counts as present.
bool present(const stdfs::path& path) {
  std::error_code ec;
  return stdfs::exists(stdfs::symlink_status(path, ec));
}

}  // namespace

std::expected<SetAside, std::string> repair_dirs(const stdfs::path& project,
                                                 const kpm_core::project::ProjectManifest& manifest) {
  const stdfs::path work = kpm_core::project::packages_dir(project) / ".kpm";
  std::error_code ec;
  stdfs::create_directories(work, ec);
  if (ec) return std::unexpected(kpm_core::errors::IoError{ec, {}}.text());

  SetAside moved;
  for (const auto& [name, locked] : manifest.locked) {
    if (!kpm_core::manifest::is_safe_name(name)) continue;
    const stdfs::path folder = kpm_core::project::package_dir(project, name);
    if (!present(folder)) continue;
    const stdfs::path aside = work / ("repair-" + name);
    if (present(aside)) (void)kpm_core::fs::remove_dir_all_forced(aside);
    if (auto renamed = kpm_core::fs::rename_path_io(folder, aside); !renamed) {
      // The list holds completed moves only, so the folder that failed is not touched.
      restore_set_aside(moved);
      return std::unexpected(
          fmt::format("could not move {} aside: {}", kpm_core::errors::display_path(folder), renamed.error().text()));
    }
    moved.emplace_back(folder, aside);
  }
  return moved;
}

void restore_set_aside(const SetAside& pairs) {
  for (const auto& [folder, aside] : pairs) {
    // Without a set-aside copy there is nothing to put back, so the folder in place must stay.
    if (!present(aside)) continue;
    if (present(folder) && !kpm_core::fs::remove_dir_all_forced(folder)) continue;
    (void)kpm_core::fs::rename_path(aside, folder);
  }
}

void drop_set_aside(const SetAside& pairs) {
  for (const auto& [folder, aside] : pairs) (void)kpm_core::fs::remove_dir_all_forced(aside);
}

}  // namespace orvane::kpm
