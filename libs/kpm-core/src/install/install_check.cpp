// The project check: requests, locks, installed package folders and Unity's
// manifest compared, every disagreement one line.

#include <optional>
#include <utility>

#include <fmt/format.h>

#include "kpm-core/install.hpp"
#include "kpm-core/project.hpp"
#include "kpm-core/semver.hpp"

namespace kpm_core::install {

namespace stdfs = std::filesystem;
using errors::Error;

namespace {

using Installed = records::OrderedMap<manifest::PackageManifest>;

// The folder tests form a chain, so a package gets at most one line from them. With 1.4.0 locked
// and 1.3.0 in the folder, only the version mismatch is told, and the Unity requirement of the
// wrong version is not looked at.
void check_locked(std::vector<std::string>& lines, const project::ProjectManifest& manifest,
                  const project::UnityManifest& unity, const std::optional<semver::UnityVersion>& editor,
                  const Installed& installed) {
  for (const auto& [name, locked] : manifest.locked) {
    const manifest::PackageManifest* package = installed.find(name);
    if (package == nullptr) {
      lines.push_back(
          fmt::format("{} {} is locked but Packages/{} is missing; run `kpm resolve`", name, locked.version, name));
    } else if (package->version != locked.version) {
      // The folder's own manifest is the measure here, not the lock, since its content is what
      // Unity loads.
      lines.push_back(fmt::format("Packages/{} is {} but the lock says {}; run `kpm resolve`", name, package->version,
                                  locked.version));
    } else if (package->unity && editor) {
      const auto needed = semver::UnityVersion::parse(*package->unity);
      // A requirement that does not parse gives no line.
      if (needed && !editor->satisfies(*needed, package->unity_release)) {
        lines.push_back(fmt::format("{} {} needs Unity {} or later; the project uses {}", name, package->version,
                                    needed->to_string(), editor->to_string()));
      }
    }
    // Stands apart from the chain above, so a package with a folder problem can get a second line
    // for this.
    if (unity.dependency(name)) {
      lines.push_back(fmt::format(
          "{} is both embedded by KPM and listed in Packages/manifest.json; the embedded package wins, so remove "
          "the manifest entry (`kpm resolve` does)",
          name));
    }
  }
}

// Looks at what installed packages expect but KPM does not install. Each dependency yields at most
// one line: its range is unreadable, it is absent, or its version does not fit.
void check_external(std::vector<std::string>& lines, const project::UnityManifest& unity, const Installed& installed) {
  for (const auto& [package, manifest] : installed) {
    for (const auto& [dependency, range_text] : manifest.kpm_external_dependencies) {
      const auto range = semver::parse_range(range_text);
      if (!range) {
        lines.push_back(fmt::format("{} declares external dependency {} `{}`, which is not a range", package,
                                    dependency, range_text));
        // Without a range there is nothing to compare, so the lookup is skipped.
        continue;
      }
      std::optional<std::string> found;
      // The embedded folder is asked before Unity's manifest because the embedded package wins
      // when both exist.
      if (const auto* other = installed.find(dependency)) {
        found = other->version;
      } else {
        found = unity.dependency(dependency);
      }
      if (!found) {
        lines.push_back(fmt::format(
            "{} needs {} `{}` in the project; KPM does not install it (add it with its own package manager)", package,
            dependency, range_text));
        continue;
      }
      // A path or URL instead of a version cannot be checked; it counts as a match.
      const auto version = semver::parse_version(*found);
      if (version && !range->satisfies(*version, true)) {
        lines.push_back(fmt::format("{} needs {} `{}`; the project has {}", package, dependency, range_text, *found));
      }
    }
  }
}

}  // namespace

// An error means that something could not be read; disagreements are lines in the result. An empty
// vector means that none were found.
std::expected<std::vector<std::string>, Error> check_project(const stdfs::path& project) {
  auto manifest = project::ProjectManifest::load(project);
  if (!manifest) return std::unexpected(std::move(manifest.error()));
  auto unity = project::UnityManifest::load(project);
  if (!unity) return std::unexpected(std::move(unity.error()));
  auto version = project::read_editor_version(project);
  if (!version) return std::unexpected(std::move(version.error()));
  // Stays empty when the project has no editor version or it does not parse. check_locked then
  // leaves out the Unity requirement but still makes its other comparisons.
  std::optional<semver::UnityVersion> editor;
  if (*version) editor = semver::UnityVersion::parse((*version)->editor_version);
  const Installed installed = project::installed_packages(project);

  std::vector<std::string> lines;
  for (const auto& [name, request] : manifest->dependencies) {
    // A requested package missing from the lock is caught here, because check_locked goes through
    // locked names only.
    if (manifest->locked.find(name) == nullptr) {
      lines.push_back(fmt::format("{} is requested but not locked; run `kpm resolve`", name));
    }
  }
  check_locked(lines, *manifest, *unity, editor, installed);
  check_external(lines, *unity, installed);
  return lines;
}

}  // namespace kpm_core::install
