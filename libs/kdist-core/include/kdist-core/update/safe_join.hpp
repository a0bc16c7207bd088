#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "kdist-core/error.hpp"

namespace kdist_core::update {

// The name components of a manifest path, read with Windows rules: `\` and
// `/` both separate, `.` and empty components drop out. A drive ("C:"), a
// root, a UNC share, a device or verbatim prefix, a `..` component, a NUL
// byte, or no name at all is PathTraversal carrying `rel`.
std::expected<std::vector<std::string_view>, DistError> split_manifest_path(std::string_view rel);

// The components of `rel` joined with '/': the form in which a manifest path
// and a path found on disk are compared. Empty when `rel` is refused.
std::string install_relative_key(std::string_view rel);

// The one gate from a manifest path to a path under the install folder. The
// result is built from the components, so `a\b` is `b` inside folder `a`.
// Refused (PathTraversal): anything split_manifest_path refuses, a link
// among the intermediate folders, and an existing target that resolves
// outside `root`. A link at the target itself is deleted first.
std::expected<std::filesystem::path, DistError> safe_join(const std::filesystem::path& root, std::string_view rel);

// The same refusals with nothing changed on disk, for the checks made before
// anything is written: a link at the target is left where it is (and where
// it points does not count, as no writer follows it).
std::expected<std::filesystem::path, DistError> checked_join(const std::filesystem::path& root, std::string_view rel);

}  // namespace kdist_core::update
