#pragma once
// A repair reinstalls every locked package from its archive: the package
// folders are first set aside in Packages/.kpm, so the install lays them
// down afresh, and afterwards dropped, or put back when the repair did not go
// through.

#include <expected>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "kpm-core/project.hpp"

namespace orvane::kpm {

// (package folder, where it was set aside)
using SetAside = std::vector<std::pair<std::filesystem::path, std::filesystem::path>>;

// Each locked package with a safe name and a folder is moved to
// Packages/.kpm/repair-<name>, replacing a stale one. A failed move puts back
// what was moved and fails with "could not move <folder> aside: <error>".
std::expected<SetAside, std::string> repair_dirs(const std::filesystem::path& project,
                                                 const kpm_core::project::ProjectManifest& manifest);

// Puts each set-aside folder back in its place; whatever stands there now
// (what a failed install left) is removed first. Failures are ignored.
void restore_set_aside(const SetAside& pairs);

// Removes the set-aside folders; failures are ignored.
void drop_set_aside(const SetAside& pairs);

}  // namespace orvane::kpm
