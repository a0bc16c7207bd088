#include "update/own_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "kdist-core/update/tree_sweep.hpp"
#include "update/posix_file.hpp"

namespace kdist_core::update {

namespace fs = std::filesystem;

namespace {

// Each round frees the name or opens what is there; another process racing
// us for the name may make a few rounds necessary, never many.
constexpr int kRounds = 8;

}  // namespace

bool is_own_file(const struct stat& st) { return S_ISREG(st.st_mode) && st.st_nlink == 1; }

std::expected<platform::UniqueFd, std::error_code> open_own_file(const fs::path& path, OwnFileContent content,
                                                                 mode_t mode) {
  std::error_code last = posix::error(ELOOP);
  for (int round = 0; round < kRounds; ++round) {
    struct stat seen{};
    if (::lstat(path.c_str(), &seen) == 0) {
      if (!is_own_file(seen)) {
        // Never opened: a pipe or device could block or act on the open.
        if (::unlink(path.c_str()) != 0 && errno != ENOENT) return std::unexpected(posix::last_error());
        continue;
      }
      // O_NONBLOCK: should a pipe take the name after the look, the open
      // returns at once and the check below sends it away.
      platform::UniqueFd fd(::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
      if (!fd) {
        last = posix::last_error();
        if (errno == ENOENT || errno == ELOOP) continue;
        return std::unexpected(last);
      }
      struct stat st{};
      if (::fstat(fd.get(), &st) != 0) return std::unexpected(posix::last_error());
      if (!is_own_file(st)) continue;  // changed since the look: the next round removes it
      const int flags = ::fcntl(fd.get(), F_GETFL);
      if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0)
        return std::unexpected(posix::last_error());
      if (content == OwnFileContent::truncate && ::ftruncate(fd.get(), 0) != 0)
        return std::unexpected(posix::last_error());
      return fd;
    }
    if (errno != ENOENT) return std::unexpected(posix::last_error());
    platform::UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
    if (fd) return fd;
    last = posix::last_error();
    if (errno != EEXIST) return std::unexpected(last);
  }
  return std::unexpected(last);
}

std::error_code replace_with_own_copy(const fs::path& path, mode_t mode) {
  platform::UniqueFd from(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!from) return posix::last_error();
  struct stat st{};
  if (::fstat(from.get(), &st) != 0) return posix::last_error();
  if (!S_ISREG(st.st_mode)) return posix::error(EINVAL);
  fs::path copy = path;
  copy += std::string(kPartSuffix);
  auto opened = open_own_file(copy, OwnFileContent::truncate, 0600);
  if (!opened) return opened.error();
  platform::UniqueFd to = std::move(*opened);
  auto fail = [&](std::error_code ec) {
    to.reset();
    ::unlink(copy.c_str());
    return ec;
  };
  std::uint8_t* buf = posix::thread_block_buffer();
  for (std::uint64_t offset = 0;;) {
    const ssize_t n = posix::pread_some(from.get(), buf, posix::kBlockSize, offset);
    if (n < 0) return fail(posix::last_error());
    if (n == 0) break;
    if (const int err = posix::write_full(to.get(), buf, static_cast<std::size_t>(n), offset); err != 0)
      return fail(posix::write_error(err));
    offset += static_cast<std::uint64_t>(n);
  }
  if (::fchmod(to.get(), mode) != 0) return fail(posix::last_error());
  if (!to.close()) return fail(posix::last_error());
  if (::rename(copy.c_str(), path.c_str()) != 0) return fail(posix::last_error());
  return {};
}

}  // namespace kdist_core::update
