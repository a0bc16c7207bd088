#include "update/atomic_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace kdist_core::update {

namespace {

std::unexpected<DistError> last_error() { return std::unexpected(DistError::from_errno(errno)); }

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  // Closes now, so that a failing close is seen.
  bool close() {
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
  }

 private:
  int fd_;
};

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

std::expected<void, DistError> write_file_atomic(const std::filesystem::path& dir, std::string_view name,
                                                 std::string_view temp_name, std::string_view bytes) {
  const std::filesystem::path temp = dir / temp_name;
  const std::filesystem::path target = dir / name;
  {
    Fd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (fd.get() < 0) return last_error();
    if (!write_all(fd.get(), bytes)) return last_error();
    if (::fsync(fd.get()) != 0) return last_error();
    if (!fd.close()) return last_error();
  }
  if (std::rename(temp.c_str(), target.c_str()) != 0) return last_error();
  // The rename itself is durable only once the folder is flushed.
  Fd folder(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.get() < 0) return last_error();
  if (::fsync(folder.get()) != 0 && errno != EINVAL) return last_error();
  return {};
}

}  // namespace kdist_core::update
