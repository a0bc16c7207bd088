#include "platform/read_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/unique_fd.hpp"

namespace platform {

std::expected<std::string, std::error_code> read_file(const std::filesystem::path& path,
                                                      const ReadFileOptions& options) {
  const int flags = O_RDONLY | O_CLOEXEC | (options.follow_links ? 0 : O_NOFOLLOW);
  UniqueFd fd(::open(path.c_str(), flags));
  if (!fd) return std::unexpected(std::error_code(errno, std::generic_category()));
  if (options.from > 0 && ::lseek(fd.get(), static_cast<off_t>(options.from), SEEK_SET) < 0)
    return std::unexpected(std::error_code(errno, std::generic_category()));
  std::string out;
  char buf[16384];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(std::error_code(errno, std::generic_category()));
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

}  // namespace platform
