#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <system_error>

#include "kdist-core/error.hpp"
#include "kdist-core/update/tree_sweep.hpp"

namespace kdist_core::update {

// Where a file is assembled before it is moved over its target.
inline std::filesystem::path part_path_of(const std::filesystem::path& target) {
  std::filesystem::path p = target;
  p += std::string(kPartSuffix);
  return p;
}

inline std::expected<void, DistError> make_parent(const std::filesystem::path& target) {
  std::error_code ec;
  std::filesystem::create_directories(target.parent_path(), ec);
  if (ec) return std::unexpected(DistError::io(ec));
  return {};
}

}  // namespace kdist_core::update
