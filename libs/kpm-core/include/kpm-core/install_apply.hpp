#pragma once

// Making a project match a resolution: fetch and check what changed, stage
// it, swap it into Packages, clear what is no longer wanted, keep Unity's
// manifest in line, and write the lock last.

#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "kpm-core/errors.hpp"
#include "kpm-core/install_resolve.hpp"
#include "kpm-core/project.hpp"

namespace kpm_core {
class Context;
}

namespace kpm_core::install {

// (name, version text)
using PackageVersion = std::pair<std::string, std::string>;

struct InstallReport {
  std::vector<PackageVersion> installed;  // moved into Packages, in install order
  std::vector<PackageVersion> unchanged;  // already there at the chosen version
  std::vector<std::string> removed;       // locked before, no longer chosen
  std::vector<std::filesystem::path> legacy_removed;
  std::vector<PackageVersion> upm_set;  // Packages/manifest.json entries set or raised, by name
  std::vector<std::string> upm_removed;
  std::vector<std::string> warnings;  // in the order they arose
};

// How package folders are moved; tests make a move fail.
using MoveFn = std::function<std::expected<void, errors::Error>(const std::filesystem::path& from,
                                                                const std::filesystem::path& to)>;
// fs::rename_path with its retries.
std::expected<void, errors::Error> rename_with_retries(const std::filesystem::path& from,
                                                       const std::filesystem::path& to);

// Applies the resolution to the project and saves the manifest with the new
// lock and `resolvedAgainst`. The caller has settled approvals and holds the
// project lock; neither is checked here. Downloads need `context.runtime`.
boost::asio::awaitable<std::expected<InstallReport, errors::Error>> apply(Context context,
                                                                          std::filesystem::path project,
                                                                          project::ProjectManifest manifest,
                                                                          Resolution resolution,
                                                                          MoveFn move = rename_with_retries);

}  // namespace kpm_core::install
