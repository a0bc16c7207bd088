/*
 * Keeps a marker file locked for as long as a guard lives, so that others can ask whether it is
 * held. The guard owns the descriptor, and the lock ends when that is closed.
 */
#include "platform/launch_marker.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

namespace platform {

namespace fs = std::filesystem;

std::expected<fs::path, std::string> launch_marker_path(const SingleInstanceConfig& config) {
  return instance_file_path(config, launch_marker_suffix);
}

std::expected<LaunchMarkerGuard, std::string> hold_launch_marker(const SingleInstanceConfig& config) {
  auto marker = launch_marker_path(config);
  if (!marker) return std::unexpected(std::move(marker.error()));
  const fs::path path = std::move(*marker);
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!fd) return std::unexpected(fmt::format("cannot open {}: {}", path.string(), std::strerror(errno)));
  struct flock fl{};
  // Read locks do not exclude each other, so several holders can exist at once; a write lock held
  // elsewhere makes this fail without waiting. l_len stays 0, which covers the whole file.
  fl.l_type = F_RDLCK;
  fl.l_whence = SEEK_SET;
  if (::fcntl(fd.get(), F_OFD_SETLK, &fl) != 0)
    return std::unexpected(fmt::format("cannot lock {}: {}", path.string(), std::strerror(errno)));
  return LaunchMarkerGuard(std::move(fd));
}

bool launch_marker_held(const SingleInstanceConfig& config) {
  auto marker = launch_marker_path(config);
  return marker && file_lock_held(*marker);
}

}  // namespace platform
