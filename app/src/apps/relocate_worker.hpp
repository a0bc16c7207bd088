#pragma once
// The file work of moving an install folder: checks, a walk that follows no
// link, copies, and a content hash of both sides of every file. Blocking.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>

#include "kdist-core/error.hpp"

namespace orvane::apps {

// What the worker reports; the command adds the game's id.
struct RelocateStep {
  enum class Kind { preparing, copying, verifying };
  Kind kind = Kind::preparing;
  std::uint64_t files_done = 0;
  std::uint64_t total_files = 0;
  std::uint64_t bytes_done = 0;
  std::uint64_t total_bytes = 0;
  std::string current_file;  // relative path
};
using RelocateCallback = std::function<void(const RelocateStep&)>;

// Checks the pair, copies the regular files of `from` (links and empty
// folders are not carried over; no link is followed) into `to`, then hashes
// both sides of every file. Blocking.
std::expected<void, kdist_core::DistError> relocate_worker(const std::filesystem::path& from,
                                                           const std::filesystem::path& to,
                                                           const RelocateCallback& progress);

}  // namespace orvane::apps
