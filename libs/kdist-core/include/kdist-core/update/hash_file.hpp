#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <system_error>

#include "kdist-core/blake3.hpp"
#include "kdist-core/error.hpp"

// Whole-file BLAKE3 for verification, stale-file matching and relocation.
// Files are read with positional reads in 1 MiB blocks, never mapped: a file
// truncated under a mapping would kill the process.
namespace kdist_core::update {

// Feeds the whole file to `hasher`; the operating system's error otherwise
// (a folder fails as such).
std::error_code hash_file(Blake3& hasher, const std::filesystem::path& path);

// The file's root hash; failures are Io.
std::expected<Digest, DistError> hash_file_at(const std::filesystem::path& path);

// The same for the blocking pool; any failure is simply no hash.
std::optional<Digest> hash_file_blocking(const std::filesystem::path& path);

}  // namespace kdist_core::update
