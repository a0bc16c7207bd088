#pragma once
// When two paths name the same project. File names here are case-sensitive
// and a backslash is a name character, so the key is the path's own key:
// dot segments, repeated and trailing "/" gone, nothing folded.

#include <filesystem>
#include <string>

namespace orvane::kpm {

std::string project_key(const std::filesystem::path& path);
bool same_project(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace orvane::kpm
