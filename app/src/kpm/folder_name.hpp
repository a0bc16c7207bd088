#pragma once
// The name a project shows: its folder's.

#include <filesystem>
#include <optional>
#include <string>

namespace orvane::kpm {

// The last named component of the path, lossily decoded ("/p/Game/" gives
// "Game"); none for a root or a path ending in "..".
std::optional<std::string> folder_name(const std::filesystem::path& path);

}  // namespace orvane::kpm
