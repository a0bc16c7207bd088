#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "kdist-core/error.hpp"

// Leftovers of interrupted work in an install folder, and files no manifest
// wants any more.
namespace kdist_core::update {

// The system's own names in an install folder.
inline constexpr std::string_view kStateFileName = ".kxsync";
inline constexpr std::string_view kStateTempName = ".kxsync.tmp";
inline constexpr std::string_view kUpdateMarkName = ".kxsync.updating";
inline constexpr std::string_view kPartSuffix = ".kxpart";  // a file being assembled
inline constexpr std::string_view kOldSuffix = ".kxold";    // an old file that was in use

// Removes every part file under `root` and counts them; a missing folder
// counts 0. Links are not followed. The first failed removal is Io.
std::expected<std::uint64_t, DistError> clean_part_files(const std::filesystem::path& root);

// Removes part and set-aside files under `root`, ignoring every failure.
void sweep_part_files(const std::filesystem::path& root);

// Files under `root` that none of `expected` (manifest paths) names, as
// their relative paths on disk ('/'-separated), in walk order. The state
// file, its temporary, part and set-aside files are never stale. Both sides
// are compared in install_relative_key form, exactly. Deletes nothing.
std::vector<std::string> find_stale_files(const std::filesystem::path& root,
                                          const std::unordered_set<std::string>& expected);

}  // namespace kdist_core::update
