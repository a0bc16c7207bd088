#include "orvane-launcher-core/atomic_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace orvane_launcher_core::atomic_file {
namespace fs = std::filesystem;

namespace {
std::error_code last_error() { return {errno, std::generic_category()}; }

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  // Closes now so a failing close is seen (some file systems report write errors there).
  bool close() {
    int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
  }

 private:
  int fd_;
};

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}
}  // namespace

fs::path temp_path(const fs::path& path, const Options& options) {
  fs::path tmp = path;
  tmp += options.temp_suffix;
  return tmp;
}

std::expected<void, WriteError> write(const fs::path& path, std::string_view bytes, const Options& options) {
  fs::path parent = path.parent_path();
  if (parent.empty() || !path.has_filename()) {
    return std::unexpected(WriteError{Step::NoParent, path, std::make_error_code(std::errc::invalid_argument)});
  }
  std::error_code ec;
  fs::create_directories(parent, ec);
  if (ec) return std::unexpected(WriteError{Step::CreateDir, parent, ec});

  const fs::path tmp = temp_path(path, options);
  {
    // A leftover of an earlier failed write is replaced, never written through
    // (it could be a link planted in a folder other users can write).
    if (::unlink(tmp.c_str()) != 0 && errno != ENOENT) {
      return std::unexpected(WriteError{Step::WriteTemp, tmp, last_error()});
    }
    Fd fd(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, options.mode));
    if (fd.get() < 0) return std::unexpected(WriteError{Step::WriteTemp, tmp, last_error()});
    if (!write_all(fd.get(), bytes) || ::fsync(fd.get()) != 0 || !fd.close()) {
      return std::unexpected(WriteError{Step::WriteTemp, tmp, last_error()});
    }
  }
  if (::rename(tmp.c_str(), path.c_str()) != 0) return std::unexpected(WriteError{Step::Rename, path, last_error()});

  Fd dir(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() < 0) return std::unexpected(WriteError{Step::Rename, path, last_error()});
  // Some file systems cannot flush a folder; the rename itself has happened then.
  if (::fsync(dir.get()) != 0 && errno != EINVAL && errno != ENOTSUP) {
    return std::unexpected(WriteError{Step::Rename, path, last_error()});
  }
  return {};
}

}  // namespace orvane_launcher_core::atomic_file
