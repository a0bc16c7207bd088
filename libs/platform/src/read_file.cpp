/*
 * Reads a slice of one regular file into a string, starting at a byte offset and stopping at a
 * byte limit or end of file. It opens the path first and checks the open descriptor, so the file
 * that is checked is the one that is read. A failed system call comes back as its errno value.
 */
#include "platform/read_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/unique_fd.hpp"

namespace platform {

namespace {

std::error_code last_error() { return {errno, std::generic_category()}; }

}  // namespace

std::expected<std::string, std::error_code> read_file(const std::filesystem::path& path,
                                                      const ReadFileOptions& options) {
  // Without O_NONBLOCK a FIFO at the path would hold open() until a writer came.
  const int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | (options.follow_links ? 0 : O_NOFOLLOW);
  UniqueFd fd(::open(path.c_str(), flags));
  if (!fd) return std::unexpected(last_error());
  struct stat st{};
  if (::fstat(fd.get(), &st) != 0) return std::unexpected(last_error());
  if (S_ISDIR(st.st_mode)) return std::unexpected(std::make_error_code(std::errc::is_a_directory));
  // A FIFO, socket or device has no end to read to.
  if (!S_ISREG(st.st_mode)) return std::unexpected(std::make_error_code(std::errc::invalid_argument));
  // Seeking past the end succeeds; the first read then returns 0 and the result is an empty
  // string.
  if (options.from > 0 && ::lseek(fd.get(), static_cast<off_t>(options.from), SEEK_SET) < 0)
    return std::unexpected(last_error());
  std::string out;
  char buf[16384];
  while (out.size() < options.max_bytes) {
    // With max_bytes at 20000, a full first read takes 16384 bytes and the next asks for 3616.
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(sizeof buf, options.max_bytes - out.size()));
    const ssize_t n = ::read(fd.get(), buf, want);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(last_error());
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

}  // namespace platform
