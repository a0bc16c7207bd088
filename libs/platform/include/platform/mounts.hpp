#pragma once
// The system's mounted volumes, from /proc/self/mountinfo.

#include <filesystem>
#include <string_view>
#include <vector>

namespace platform {

// Mount points in the kernel's order (a later entry may cover an earlier one).
std::vector<std::filesystem::path> mount_points();

// The mount-point field of each line of mountinfo text, its octal escapes
// ("\040" a blank) undone; lines too short to hold it are skipped.
std::vector<std::filesystem::path> parse_mountinfo(std::string_view text);

}  // namespace platform
