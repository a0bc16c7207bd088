#pragma once

// Installing a project's packages, and checking what is installed against
// what the project asks for and locks.

#include <expected>
#include <filesystem>
#include <functional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "kpm-core/errors.hpp"

namespace kpm_core::install {

// One line per disagreement between the project's requests, its lock, its
// Packages folder and Unity's manifest, in check order (empty when the
// project is consistent). Reads files only. Fails only when kpm's manifest,
// Unity's manifest or ProjectSettings/ProjectVersion.txt cannot be read.
std::expected<std::vector<std::string>, errors::Error> check_project(const std::filesystem::path& project);

// Whether a project-relative path (its components, "Packages" first) lies in
// the folder of a package the install is about to write: its second
// component names one of them, ASCII case ignored, so the removal guard only
// refuses more.
bool is_installed_path(std::span<const std::string> components, const std::set<std::string, std::less<>>& installing);

}  // namespace kpm_core::install
