#include "platform/launch_marker.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

namespace platform {

namespace fs = std::filesystem;

fs::path launch_marker_path(const SingleInstanceConfig& config) {
  return instance_file_path(config, launch_marker_suffix);
}

std::expected<LaunchMarkerGuard, std::string> hold_launch_marker(const SingleInstanceConfig& config) {
  const fs::path path = launch_marker_path(config);
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!fd) return std::unexpected(fmt::format("cannot open {}: {}", path.string(), std::strerror(errno)));
  struct flock fl{};
  fl.l_type = F_RDLCK;
  fl.l_whence = SEEK_SET;
  if (::fcntl(fd.get(), F_OFD_SETLK, &fl) != 0)
    return std::unexpected(fmt::format("cannot lock {}: {}", path.string(), std::strerror(errno)));
  return LaunchMarkerGuard(std::move(fd));
}

bool launch_marker_held(const SingleInstanceConfig& config) { return file_lock_held(launch_marker_path(config)); }

}  // namespace platform
