#pragma once

// Which version of which package a project gets: the choice of one package's
// version among the offers, the passes over the dependency graph that settle
// the whole set, and the compatibility checks of the result.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "kpm-core/errors.hpp"
#include "kpm-core/project.hpp"
#include "kpm-core/repo.hpp"
#include "kpm-core/semver.hpp"
#include <records/records.hpp>

namespace kpm_core::resolver {

// A package that asks for another, by its chosen version.
struct Requester {
  std::string name;
  std::string version;
  friend bool operator==(const Requester&, const Requester&) = default;
};

// One requirement on a package; no requester means the project asks.
struct RangeRequest {
  std::string name;
  semver::Range range;
  std::optional<Requester> requester;
};

// "the project", or the package name, a blank and its version.
std::string requester_fmt(const std::optional<Requester>& requester);

// A copy of the requests in the same order.
std::vector<RangeRequest> clone_requests(std::span<const RangeRequest> requests);
inline std::vector<RangeRequest> collect_requests(std::span<const RangeRequest> requests) {
  return clone_requests(requests);
}

// How the project's lock is used.
struct LockMode {
  enum Kind : std::uint8_t {
    Keep,         // locked versions stay while they still fit
    UpgradeSome,  // the named packages are chosen afresh, the rest as Keep
    UpgradeAll,   // the lock pins nothing
    Frozen,       // only the lock is used
  };
  Kind kind = Keep;
  std::set<std::string, std::less<>> names;  // UpgradeSome only

  LockMode(Kind k = Keep) : kind(k) {}  // NOLINT(google-explicit-constructor): a plain mode converts
  static LockMode upgrade_some(std::set<std::string, std::less<>> names) {
    LockMode mode(UpgradeSome);
    mode.names = std::move(names);
    return mode;
  }
};

struct ResolveOptions {
  LockMode lock_mode;
  std::optional<semver::Version> client_version;
  std::set<std::string, std::less<>> prerelease_names;
  std::optional<semver::UnityVersion> unity;
  bool prerelease = false;
  bool allow_unity_mismatch = false;
};

struct ResolvedPackage {
  std::string name;
  std::string version;  // exactly as the listing has it
  semver::Version parsed;
  records::OrderedMap<std::string> dependencies;  // dependency name to its chosen version
  std::shared_ptr<const repo::ListingVersion> offer;
  std::shared_ptr<const repo::PackageSource> source;
};

// The chosen packages in pick order, found by name.
class ResolvedPackages {
 public:
  using const_iterator = std::vector<ResolvedPackage>::const_iterator;
  const_iterator begin() const { return items_.begin(); }
  const_iterator end() const { return items_.end(); }
  std::size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }
  const ResolvedPackage& operator[](std::size_t i) const { return items_[i]; }
  const ResolvedPackage* find(std::string_view name) const;
  ResolvedPackage* find(std::string_view name);
  bool contains(std::string_view name) const { return find(name) != nullptr; }
  // Adds at the end, or replaces the entry of that name in its place.
  ResolvedPackage& insert(ResolvedPackage package);

 private:
  std::vector<ResolvedPackage> items_;
  std::unordered_map<std::string, std::size_t, repo::TextHash, std::equal_to<>> index_;
};

struct Resolution {
  ResolvedPackages packages;
  std::vector<std::string> warnings;
  // Packages looked for in several repositories, with those repositories' URLs.
  std::vector<std::pair<std::string, std::vector<std::string>>> offered_by;
};

using Lock = records::OrderedMap<project::LockedPackage>;
// The lock by name, for lookups while resolving.
using LockIndex = std::unordered_map<std::string_view, const project::LockedPackage*>;
LockIndex index_lock(const Lock& lock);

// One version of `name` for the requirements known so far.
std::expected<repo::Offer, errors::Error> pick_candidate(
    const repo::ListingSet::Index& index, std::string_view name, std::span<const RangeRequest> requirements,
    const LockIndex& lock, const ResolveOptions& options, std::vector<std::string>& warnings,
    std::vector<std::pair<std::string, std::vector<std::string>>>& offered_by);

// Unity editor, game client and embedded-package checks of a finished resolution.
std::expected<void, errors::Error> check_unity(Resolution& resolution, const ResolveOptions& options);

// The project's requests are (package name, range text) in manifest order.
std::expected<Resolution, errors::Error> resolve(const repo::ListingSet::Index& index,
                                                 std::span<const std::pair<std::string, std::string>> requests,
                                                 const Lock& lock, const ResolveOptions& options);
// ... taken from the manifest's `dependencies`.
std::expected<Resolution, errors::Error> resolve(const repo::ListingSet::Index& index,
                                                 const records::OrderedMap<project::DependencyRequest>& requests,
                                                 const Lock& lock, const ResolveOptions& options);

// A failure for a package no loaded listing offers, followed by the load
// warnings of the repositories that could not be asked; others unchanged.
errors::Error naming_unreachable(errors::Error error, std::span<const std::string> unreachable);

}  // namespace kpm_core::resolver

namespace kpm_core::project {

// The lock entry of a chosen package; no repository for the built-in registry.
LockedPackage to_locked_entry(const resolver::ResolvedPackage& package);
// One entry per package in order; a repeated name keeps its first position
// and takes the later entry.
records::OrderedMap<LockedPackage> to_locked_map(const resolver::ResolvedPackages& packages);
// compare_installed against the chosen packages of a resolution.
ResolvedVersions resolved_versions(const resolver::Resolution& resolution);
InstalledComparison compare_installed(const std::filesystem::path& root, const ProjectManifest& manifest,
                                      const resolver::Resolution& resolution);
inline records::OrderedMap<LockedPackage> collect_locked(const resolver::ResolvedPackages& packages) {
  return to_locked_map(packages);
}

}  // namespace kpm_core::project
