#pragma once

// Package archives.

#include <set>
#include <string>
#include <string_view>

namespace kpm_core::archive {

// Whether "<path>.meta" is among the archive's entry names.
bool has_meta(const std::set<std::string, std::less<>>& names, std::string_view path);

}  // namespace kpm_core::archive
