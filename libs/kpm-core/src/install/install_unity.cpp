/*
 * Carries an install over to Unity's side of the project: it deletes leftovers that new packages
 * declare as legacy and edits the dependency entries of the UnityManifest passed in.
 * installed_unity_dependencies reads the package.json files on disk, so to describe the old
 * installation it has to run before those folders are swapped or removed. Its result fits
 * `previously_wanted` of pin_unity_dependencies, which uses it to tell its own old pins from the
 * user's. The two editing functions each return whether they changed the manifest, so the caller
 * must combine both answers.
 */
#include "install/install_unity.hpp"

#include <map>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "kpm-core/fs.hpp"
#include "kpm-core/install.hpp"
#include "kpm-core/manifest.hpp"
#include "kpm-core/semver.hpp"

namespace kpm_core::install {

namespace {

using errors::Error;
namespace stdfs = std::filesystem;

// Keeps the report in step with the manifest; callers make sure the entry exists, or `upm_removed`
// would list a name that was never there.
void drop_entry(project::UnityManifest& unity, const std::string& name, InstallReport& report) {
  unity.remove_dependency(name);
  report.upm_removed.push_back(name);
}

void remove_legacy_paths(const stdfs::path& project, const std::string& package, const manifest::StringMap& entries,
                         const project::InstalledTest& installed, InstallReport& report) {
  for (const auto& [path, guid] : entries) {
    // An empty guid in the listing means there is none, so it is passed on as no value, not as an
    // empty id.
    const std::optional<std::string> id = guid.empty() ? std::nullopt : std::optional<std::string>(guid);
    auto removed = project::remove_legacy_path(project, path, id, installed);
    if (!removed) {
      report.warnings.push_back(fmt::format("{}: legacy {}: {}", package, path, removed.error().message()));
    } else if (*removed) {
      report.legacy_removed.push_back(std::move(**removed));
    }
  }
}

}  // namespace

records::OrderedMap<std::string> installed_unity_dependencies(const stdfs::path& project,
                                                              const records::OrderedMap<project::LockedPackage>& lock) {
  records::OrderedMap<std::string> out;
  for (const auto& [name, locked] : lock) {
    const auto installed = project::read_installed_manifest(project, name);
    // A locked package whose folder or manifest cannot be read adds nothing, so its old pins are
    // later taken for the user's and stay.
    if (!installed) continue;
    for (const auto& [dependency, version] : installed->dependencies) out.insert_or_assign(dependency, version);
  }
  return out;
}

std::expected<bool, Error> remove_legacy(const stdfs::path& project, const resolver::ResolvedPackages& chosen,
                                         std::span<const resolver::ResolvedPackage* const> changed,
                                         project::UnityManifest& unity, InstallReport& report) {
  // Built from all chosen packages, not just the changed ones, so that a legacy path cannot reach
  // into an unchanged package either.
  std::set<std::string, std::less<>> names;
  for (const auto& package : chosen) names.insert(package.name);
  const project::InstalledTest installed = [&names](const std::vector<std::string>& components) {
    return is_installed_path(components, names);
  };

  bool unity_changed = false;
  for (const resolver::ResolvedPackage* package : changed) {
    // Needs an offer on every changed package; it is dereferenced unchecked.
    const manifest::PackageManifest& listed = package->offer->manifest;
    remove_legacy_paths(project, package->name, listed.legacy_folders, installed, report);
    remove_legacy_paths(project, package->name, listed.legacy_files, installed, report);
    for (const auto& name : listed.legacy_packages) {
      if (chosen.contains(name)) continue;
      // The name becomes part of a path that gets deleted, so names such as `..` or `a/b` are
      // turned away first.
      if (!manifest::is_safe_name(name)) {
        report.warnings.push_back(
            fmt::format("{}: legacy package `{}` is not a package name; ignored", package->name, name));
        continue;
      }
      const stdfs::path folder = project::package_dir(project, name);
      std::error_code ec;
      // A folder without a package.json is not taken for a package and stays; an error while
      // looking also counts as absent.
      if (stdfs::exists(folder / "package.json", ec)) {
        if (auto removed = fs::remove_dir_all_forced(folder); !removed)
          return std::unexpected(std::move(removed.error()));
        report.legacy_removed.push_back(folder);
      }
      // Checked apart from the folder, as a legacy package may be embedded, listed in the
      // manifest, or both.
      if (unity.dependencies.find(name) != nullptr) {
        drop_entry(unity, name, report);
        unity_changed = true;
      }
    }
  }
  return unity_changed;
}

bool pin_unity_dependencies(const resolver::ResolvedPackages& chosen,
                            const records::OrderedMap<std::string>& previously_wanted, project::UnityManifest& unity,
                            InstallReport& report) {
  // Unity package name to the version kept for it, in name order.
  std::map<std::string, std::string, std::less<>> wanted;
  for (const auto& package : chosen) {
    for (const auto& [name, version] : package.offer->manifest.dependencies) {
      if (chosen.contains(name)) continue;
      // The highest version wins: with 1.2.0 kept, 1.3.0 replaces it silently, while 1.1.0 is
      // dropped with a warning.
      const auto [kept, added] = wanted.try_emplace(name, version);
      if (added) continue;
      if (semver::is_newer(version, kept->second)) {
        kept->second = version;
      } else if (version != kept->second) {
        report.warnings.push_back(fmt::format("{} wants {} {}; using {}, which another package needs", package.name,
                                              name, version, kept->second));
      }
    }
  }

  bool changed = false;
  for (const auto& [name, version] : wanted) {
    if (unity.dependencies.find(name) != nullptr) {
      const auto pinned = unity.dependency(name);
      // The entry exists but may hold, say, a `file:` path, which cannot be compared with a
      // version.
      if (!pinned || !semver::parse_version(*pinned)) {
        report.warnings.push_back(fmt::format(
            "Packages/manifest.json pins {} to something other than a version; leaving it (packages want {})", name,
            version));
        continue;
      }
      // With 1.4.0 pinned, a wanted 1.3.0 changes nothing and a wanted 1.5.0 raises the pin.
      if (!semver::is_newer(version, *pinned)) continue;
    }
    unity.set_dependency(name, version);
    report.upm_set.emplace_back(name, version);
    changed = true;
  }

  // A pin the user changed is theirs now.
  for (const auto& [name, version] : previously_wanted) {
    if (wanted.contains(name) || chosen.contains(name)) continue;
    // If the old packages wanted 1.2.0, a pin still at 1.2.0 is dropped, but one at 1.3.0 stays.
    if (unity.dependency(name) == version) {
      drop_entry(unity, name, report);
      changed = true;
    }
  }

  // The embedded package takes the place of Unity's entry.
  for (const auto& package : chosen) {
    if (unity.dependencies.find(package.name) != nullptr) {
      drop_entry(unity, package.name, report);
      changed = true;
    }
  }
  return changed;
}

}  // namespace kpm_core::install
