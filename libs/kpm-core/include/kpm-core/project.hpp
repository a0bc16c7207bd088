#pragma once

// Unity projects as kpm sees them.

#include <expected>
#include <filesystem>

#include "kpm-core/errors.hpp"

namespace kpm_core::project {

// The folder back when it is a Unity project: its
// ProjectSettings/ProjectVersion.txt is a file, or else both Assets and
// Packages are folders. Otherwise "<folder> is not a Unity project (no ...)".
std::expected<std::filesystem::path, errors::Error> require_unity_project(const std::filesystem::path& folder);
std::expected<std::filesystem::path, errors::Error> require_unity_project(std::filesystem::path&& folder);

}  // namespace kpm_core::project
