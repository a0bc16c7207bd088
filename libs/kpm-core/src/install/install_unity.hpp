#pragma once

// The install's changes to Unity's side of the project: leftovers that new
// packages declare as legacy, and the Unity dependencies pinned in
// Packages/manifest.json.

#include <expected>
#include <filesystem>
#include <span>

#include "kpm-core/errors.hpp"
#include "kpm-core/install_apply.hpp"
#include "kpm-core/project.hpp"
#include "kpm-core/resolver.hpp"

namespace kpm_core::install {

// The Unity dependencies that the installed packages of the lock declare;
// a later package's entry replaces an earlier one.
records::OrderedMap<std::string> installed_unity_dependencies(const std::filesystem::path& project,
                                                              const records::OrderedMap<project::LockedPackage>& lock);

// For each changed package, removes the legacy files, folders and packages
// its listed manifest names (never a chosen package). Path problems become
// warnings; a legacy package folder that cannot be removed is the error.
// Gives whether Unity's manifest changed.
std::expected<bool, errors::Error> remove_legacy(const std::filesystem::path& project,
                                                 const resolver::ResolvedPackages& chosen,
                                                 std::span<const resolver::ResolvedPackage* const> changed,
                                                 project::UnityManifest& unity, InstallReport& report);

// Pins the Unity dependencies the chosen packages want (never lowering a
// pin), drops pins only the old installation wanted, and removes entries for
// the chosen packages themselves. Gives whether Unity's manifest changed.
bool pin_unity_dependencies(const resolver::ResolvedPackages& chosen,
                            const records::OrderedMap<std::string>& previously_wanted, project::UnityManifest& unity,
                            InstallReport& report);

}  // namespace kpm_core::install
