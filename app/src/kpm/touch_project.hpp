#pragma once
// Recording a project the package manager opened: it moves to the front of
// the known projects, and whoever watches opened projects (the Accelerator)
// checks it in the background.

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "kpm/launcher_parts.hpp"

namespace orvane::kpm {

// Under the config lock: every spelling of the project removed, the path put
// first, config.json saved. Then (without the lock) the background check.
std::expected<void, std::string> touch_project(const LauncherParts& launcher, const std::filesystem::path& project);

// Removes every entry naming the same project (path key), keeping the order.
void retain_other_projects(std::vector<std::string>& projects, const std::filesystem::path& project);

}  // namespace orvane::kpm
