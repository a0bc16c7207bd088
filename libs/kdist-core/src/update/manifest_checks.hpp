#pragma once

#include <expected>
#include <filesystem>
#include <vector>

#include "kdist-core/error.hpp"
#include "kdist-core/update/updater.hpp"

// What an update refuses before it changes anything on disk.
namespace kdist_core::update {

// Every path stays inside `root`, every file's chunks cover its size, and no
// path (in install_relative_key form) is listed by two depots; one depot may
// list a path twice. The first fault in depot and file order:
// PathTraversal, ManifestParse or FilePathCollision.
std::expected<void, DistError> check_manifests(const std::filesystem::path& root, const std::vector<DepotWork>& depots);

}  // namespace kdist_core::update
