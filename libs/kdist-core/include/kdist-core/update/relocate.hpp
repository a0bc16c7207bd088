#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <system_error>

#include "kdist-core/error.hpp"

// What the relocation worker asks before it copies an install folder, and
// folder sizes for the list of installed apps.
namespace kdist_core::update {

// Accepts a destination that is a different place from `current`, neither
// inside it nor containing it, and absent or empty. Writes nothing: a
// missing destination and missing parents are compared as they would be
// once made. Refusals are Relocate; system failures are Io.
std::expected<void, DistError> check_relocation_target(const std::filesystem::path& current,
                                                       const std::filesystem::path& destination);

// An error of a directory walk as the Io the caller returns.
DistError map_walk_error(std::error_code walk_error);

// Total length of the files under `folder`, links neither followed nor
// counted; 0 when the folder cannot be seen. Any walk failure is Io.
std::expected<std::uint64_t, DistError> dir_size(const std::filesystem::path& folder);

}  // namespace kdist_core::update
