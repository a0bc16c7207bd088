#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <system_error>

#include "kdist-core/error.hpp"
#include "kdist-core/update/file_task.hpp"
#include "kdist-core/update/tree_sweep.hpp"
#include "platform/durable_tree.hpp"

namespace kdist_core::update {

// Where a file is assembled before it is moved over its target.
inline std::filesystem::path part_path_of(const std::filesystem::path& target) {
  std::filesystem::path p = target;
  p += std::string(kPartSuffix);
  return p;
}

// A file put in place, mode and all: flushed in the background from now on,
// and with its folder before the run is done.
inline void flush_later(const FileJob& job, const std::filesystem::path& target) {
  if (job.durable) job.durable->file(target);
}

inline std::expected<void, DistError> make_parent(const std::filesystem::path& target) {
  std::error_code ec;
  std::filesystem::create_directories(target.parent_path(), ec);
  if (ec) return std::unexpected(DistError::io(ec));
  return {};
}

}  // namespace kdist_core::update
