#pragma once

// Unity projects as kpm sees them, and the manifests kpm keeps in them.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "kpm-core/errors.hpp"
#include "kpm-core/manifest.hpp"
#include <records/records.hpp>

namespace kpm_core::project {

// The folder back when it is a Unity project: its
// ProjectSettings/ProjectVersion.txt is a file, or else both Assets and
// Packages are folders. Otherwise "<folder> is not a Unity project (no ...)".
std::expected<std::filesystem::path, errors::Error> require_unity_project(const std::filesystem::path& folder);
std::expected<std::filesystem::path, errors::Error> require_unity_project(std::filesystem::path&& folder);

struct ProjectMeta {
  std::uint32_t spec = 1;
  // Listing URL to the ETag it had (null when it had none).
  records::OrderedMap<std::optional<std::string>> resolved_against;
  friend bool operator==(const ProjectMeta&, const ProjectMeta&) = default;
};

struct DependencyRequest {
  std::string version;  // a range
  friend bool operator==(const DependencyRequest&, const DependencyRequest&) = default;
};

struct LockedPackage {
  std::string version;
  records::OrderedMap<std::string> dependencies;
  std::optional<std::string> repository;  // absent for the official registry
  friend bool operator==(const LockedPackage&, const LockedPackage&) = default;
};

// Packages/kpm-manifest.json
struct ProjectManifest {
  ProjectMeta kpm;
  std::vector<std::string> repositories;
  records::OrderedMap<DependencyRequest> dependencies;
  records::OrderedMap<LockedPackage> locked;
  records::OrderedMap<records::Value> other_keys;

  static std::expected<ProjectManifest, records::Error> parse(std::string_view text);

  // Packages/kpm-manifest.json of the project; a missing file is the empty
  // manifest. Unreadable text is `Error::Io`, bad JSON `Error::Json`.
  static std::expected<ProjectManifest, errors::Error> load(const std::filesystem::path& project);
  // Written atomically in the pretty layout.
  std::expected<void, errors::Error> save(const std::filesystem::path& project) const;

  friend bool operator==(const ProjectManifest&, const ProjectManifest&) = default;
};

// Packages/manifest.json, Unity's own: every value is kept as its exact text
// so that a save changes nothing but the dependencies kpm edits.
struct UnityManifest {
  records::OrderedMap<records::RawJson> rest;          // every top-level key
  records::OrderedMap<records::RawJson> dependencies;  // the `dependencies` object

  static std::expected<UnityManifest, errors::Error> load(const std::filesystem::path& project);
  std::expected<void, errors::Error> save(const std::filesystem::path& project) const;

  // The pinned version when the entry is a JSON string.
  std::optional<std::string> dependency(std::string_view name) const;
  // An existing entry keeps its place; a new one goes last.
  void set_dependency(std::string_view name, std::string_view version);
  void remove_dependency(std::string_view name);
};

// ProjectSettings/ProjectVersion.txt
struct ProjectVersion {
  std::string editor_version;
  std::optional<std::string> revision;
  friend bool operator==(const ProjectVersion&, const ProjectVersion&) = default;
};

// Nothing when the file is missing or names no editor version.
std::expected<std::optional<ProjectVersion>, errors::Error> read_editor_version(const std::filesystem::path& project);
std::optional<ProjectVersion> parse_project_version(std::string_view text);
std::string format_project_version(const ProjectVersion& version);

std::filesystem::path packages_dir(const std::filesystem::path& project);
// Packages/<name>. The name must have passed manifest::is_safe_name; any
// other name is a caller's bug and throws std::logic_error
// "unchecked package name `<name>`".
std::filesystem::path package_dir(const std::filesystem::path& project, std::string_view name);
bool has_kpm_manifest(const std::filesystem::path& project);
bool has_mpm_manifest(const std::filesystem::path& project);

// Every package folder under Packages with a readable package.json that
// names its package, by declared name; folders are taken in byte order of
// their names, and a name declared twice keeps its first place and the later
// folder's manifest. Never fails.
records::OrderedMap<manifest::PackageManifest> installed_packages(const std::filesystem::path& project);

struct MpmLocked {
  std::string version;
  records::OrderedMap<std::string> dependencies;
  friend bool operator==(const MpmLocked&, const MpmLocked&) = default;
};

// Packages/mpm-manifest.json of a project set up with MCK.
struct MpmManifest {
  records::OrderedMap<DependencyRequest> dependencies;
  records::OrderedMap<MpmLocked> locked;
  records::OrderedMap<records::Value> other_keys;

  static std::expected<MpmManifest, records::Error> parse(std::string_view text);
};

// A migrated lock entry's dependencies: each name of the MPM entry mapped to
// the version the MPM lock records for it, else to its own text.
records::OrderedMap<std::string> to_mpm_locked_map(const records::OrderedMap<std::string>& entry_dependencies,
                                                   const MpmManifest& mpm);

// What a migration from MCK did: the names moved to kpm's manifest and the
// Marrow packages left in Packages/mpm-manifest.json, each once.
struct MpmMigration {
  std::vector<std::string> moved;
  std::vector<std::string> kept;
  friend bool operator==(const MpmMigration&, const MpmMigration&) = default;
};

// The names of "dependencies", then those of "locked" (a name in both comes twice).
std::vector<std::string> collect_mpm_package_names(const MpmManifest& manifest);

// How the migration rewrites Packages/mpm-manifest.json; tests make it fail.
using WriteFn =
    std::function<std::expected<void, errors::Error>(const std::filesystem::path& path, std::string_view bytes)>;
std::expected<void, errors::Error> default_write(const std::filesystem::path& path, std::string_view bytes);

// Moves every package that is not a Marrow package ("com.marrow." prefix)
// from Packages/mpm-manifest.json into Packages/kpm-manifest.json, keeping
// entries kpm's manifest already has. kpm's manifest is saved first; the MPM
// file is then rewritten, or deleted when nothing is left in it. Run again
// after a failed rewrite, it finishes the job.
std::expected<MpmMigration, errors::Error> migrate_from_mpm(const std::filesystem::path& project,
                                                            const WriteFn& write = default_write);

// A listed version's members parsed one by one (each with a fresh nesting
// limit); members that do not parse are left out. Members come out sorted by
// name. Never fails.
records::Object collect_parsed_entries(const records::OrderedMap<records::RawJson>& version);

// --- Installed packages and legacy paths ---------------------------------

// <root>/Packages/<name>/package.json, or nothing when the name is not a safe
// package name or the file cannot be read or parsed. Never fails.
std::optional<manifest::PackageManifest> read_installed_manifest(const std::filesystem::path& root,
                                                                 std::string_view name);

// Given a legacy path's components, whether the second names an installed
// package.
using InstalledTest = std::function<bool(const std::vector<std::string>& components)>;

// Removes a legacy file or folder (and its .meta) that a package replaces:
// only below Assets/ or Packages/, never through a link, never a manifest or
// an installed package. When the path is gone and a GUID is given, the asset
// is looked up by the GUID in the .meta files below Assets. Gives the path
// removed, or nothing when there was nothing to remove.
std::expected<std::optional<std::filesystem::path>, errors::Error> remove_legacy_path(
    const std::filesystem::path& root, std::string_view path, const std::optional<std::string>& guid,
    const InstalledTest& installed);

// The asset whose .meta file below `folder` holds the GUID; links are not
// followed.
std::optional<std::filesystem::path> find_by_meta_guid(const std::filesystem::path& folder, std::string_view guid);

// The first of the paths that is a readable .meta file with a line equal to
// `line` (surrounding white space ignored), without its ".meta".
std::optional<std::filesystem::path> meta_file_entries(const std::vector<std::filesystem::path>& paths,
                                                       std::string_view line);

// A package as the resolution chose it: name to version text, in resolution
// order.
using ResolvedVersions = records::OrderedMap<std::string>;

struct InstalledComparison {
  std::vector<std::pair<std::string, std::string>> to_install;  // not installed at that exact version
  std::vector<std::pair<std::string, std::string>> unchanged;   // installed at that exact version
  std::vector<std::string> to_remove;                           // locked but no longer resolved
  friend bool operator==(const InstalledComparison&, const InstalledComparison&) = default;
};

InstalledComparison compare_installed(const std::filesystem::path& root, const ProjectManifest& manifest,
                                      const ResolvedVersions& resolution);
// The same with the resolution first.
InstalledComparison compare_installed(const ResolvedVersions& resolution, const std::filesystem::path& root,
                                      const ProjectManifest& manifest);

}  // namespace kpm_core::project

template <>
struct records::Codec<kpm_core::project::ProjectMeta> : records::Record<kpm_core::project::ProjectMeta> {
  using T = kpm_core::project::ProjectMeta;
  static constexpr std::string_view name = "ProjectMeta";
  static constexpr auto fields =
      std::tuple(field<&T::spec>("spec"), field<&T::resolved_against>("resolvedAgainst").optional().omit_if_empty());
};

template <>
struct records::Codec<kpm_core::project::DependencyRequest> : records::Record<kpm_core::project::DependencyRequest> {
  using T = kpm_core::project::DependencyRequest;
  static constexpr std::string_view name = "DependencyRequest";
  static constexpr auto fields = std::tuple(field<&T::version>("version"));
};

template <>
struct records::Codec<kpm_core::project::LockedPackage> : records::Record<kpm_core::project::LockedPackage> {
  using T = kpm_core::project::LockedPackage;
  static constexpr std::string_view name = "LockedPackage";
  static constexpr auto fields =
      std::tuple(field<&T::version>("version"), field<&T::dependencies>("dependencies").optional(),
                 field<&T::repository>("repository").optional().omit_if_absent());
};

template <>
struct records::Codec<kpm_core::project::ProjectManifest> : records::Record<kpm_core::project::ProjectManifest> {
  using T = kpm_core::project::ProjectManifest;
  static constexpr std::string_view name = "ProjectManifest";
  static constexpr auto other_keys = &T::other_keys;
  static kpm_core::project::ProjectMeta default_meta() { return {}; }
  static constexpr auto fields = std::tuple(
      field<&T::kpm>("kpm").or_else(&default_meta), field<&T::repositories>("repositories").optional(),
      field<&T::dependencies>("dependencies").optional(), field<&T::locked>("locked").optional().omit_if_empty());
};

template <>
struct records::Codec<kpm_core::project::MpmLocked> : records::Record<kpm_core::project::MpmLocked> {
  using T = kpm_core::project::MpmLocked;
  static constexpr std::string_view name = "MpmLocked";
  static constexpr auto fields =
      std::tuple(field<&T::version>("version"), field<&T::dependencies>("dependencies").optional());
};

template <>
struct records::Codec<kpm_core::project::MpmManifest> : records::Record<kpm_core::project::MpmManifest> {
  using T = kpm_core::project::MpmManifest;
  static constexpr std::string_view name = "MpmManifest";
  static constexpr auto other_keys = &T::other_keys;
  static constexpr auto fields =
      std::tuple(field<&T::dependencies>("dependencies").optional(), field<&T::locked>("locked").optional());
};
