#pragma once

// Installing a project's packages, and checking what is installed against
// what the project asks for and locks.

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "kpm-core/errors.hpp"

namespace kpm_core::install {

// One line per disagreement between the project's requests, its lock, its
// Packages folder and Unity's manifest, in check order (empty when the
// project is consistent). Reads files only. Fails only when kpm's manifest,
// Unity's manifest or ProjectSettings/ProjectVersion.txt cannot be read.
std::expected<std::vector<std::string>, errors::Error> check_project(const std::filesystem::path& project);

}  // namespace kpm_core::install
