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

#include <records/records.hpp>

#include "kpm-core/errors.hpp"
#include "kpm-core/manifest.hpp"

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
};

struct VpmLocked {
  std::string version;
  records::OrderedMap<std::string> dependencies;
  friend bool operator==(const VpmLocked&, const VpmLocked&) = default;
};

// Packages/vpm-manifest.json of a project set up with VCC.
struct VpmManifest {
  records::OrderedMap<DependencyRequest> dependencies;
  records::OrderedMap<VpmLocked> locked;
  records::OrderedMap<records::Value> other_keys;

  static std::expected<VpmManifest, records::Error> parse(std::string_view text);
};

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
  static constexpr auto fields = std::tuple(field<&T::spec>("spec"),
                                            field<&T::resolved_against>("resolvedAgainst").optional().omit_if_empty());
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
  static constexpr auto fields =
      std::tuple(field<&T::kpm>("kpm").or_else(&default_meta), field<&T::repositories>("repositories").optional(),
                 field<&T::dependencies>("dependencies").optional(),
                 field<&T::locked>("locked").optional().omit_if_empty());
};

template <>
struct records::Codec<kpm_core::project::VpmLocked> : records::Record<kpm_core::project::VpmLocked> {
  using T = kpm_core::project::VpmLocked;
  static constexpr std::string_view name = "VpmLocked";
  static constexpr auto fields =
      std::tuple(field<&T::version>("version"), field<&T::dependencies>("dependencies").optional());
};

template <>
struct records::Codec<kpm_core::project::VpmManifest> : records::Record<kpm_core::project::VpmManifest> {
  using T = kpm_core::project::VpmManifest;
  static constexpr std::string_view name = "VpmManifest";
  static constexpr auto other_keys = &T::other_keys;
  static constexpr auto fields =
      std::tuple(field<&T::dependencies>("dependencies").optional(), field<&T::locked>("locked").optional());
};
