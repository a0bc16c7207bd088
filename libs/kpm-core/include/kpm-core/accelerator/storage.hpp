#pragma once

// How much disk the Accelerator's data folder uses, and the volume under it.
// Reads only; what cannot be read is counted or skipped.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kpm_core::accelerator {

struct CacheDir {
  std::string name;
  std::filesystem::path path;
  std::uint64_t bytes = 0;
  std::uint64_t files = 0;
  friend bool operator==(const CacheDir&, const CacheDir&) = default;
};

struct StorageUsage {
  std::uint64_t total_bytes = 0;
  std::uint64_t files = 0;
  std::uint64_t cache_bytes = 0;
  std::uint64_t log_bytes = 0;
  std::uint64_t other_bytes = 0;
  std::vector<CacheDir> cache_dirs;  // by name, byte order
  std::uint64_t unreadable = 0;
  friend bool operator==(const StorageUsage&, const StorageUsage&) = default;
};

struct Volume {
  std::string mount;
  std::uint64_t total_bytes = 0;
  std::uint64_t free_bytes = 0;
  friend bool operator==(const Volume&, const Volume&) = default;
};

// Walks the whole tree with an explicit stack; symbolic links are skipped.
StorageUsage storage_usage(const std::filesystem::path& data_dir);

// The volume holding the path: the longest mount point that is the path or
// one of its folders (the later of equal ones). The second form takes the
// mount points instead of reading the system's.
std::optional<Volume> volume_of(const std::filesystem::path& path);
std::optional<Volume> volume_of(const std::filesystem::path& path, const std::vector<std::filesystem::path>& mounts);

// The eviction floor: the larger of the byte minimum and the percentage (at
// most 100) of the volume, saturating, rounded down.
std::uint64_t min_free_bytes(std::uint64_t min_bytes, std::uint64_t min_percent, std::uint64_t volume_total_bytes);

// A real folder (not a link) whose name begins with "cachedb", ASCII case
// ignored; decided from what the listing reports.
bool is_cache_dir(const std::filesystem::directory_entry& entry);
// The data folder's cache folders in path order.
std::vector<std::filesystem::path> cache_dirs(const std::filesystem::path& data_dir);

}  // namespace kpm_core::accelerator
