#pragma once

#include <expected>
#include <filesystem>
#include <string_view>

#include "kdist-core/error.hpp"

namespace kdist_core::update {

// Writes `bytes` to `dir/temp_name` (created anew, a leftover removed), flushes it to
// disk, renames it over `dir/name` and flushes the folder, so a reader sees
// the old or the new content whole. Failures are Io; the previous file is
// untouched by any failure before the rename.
std::expected<void, DistError> write_file_atomic(const std::filesystem::path& dir, std::string_view name,
                                                 std::string_view temp_name, std::string_view bytes);

}  // namespace kdist_core::update
