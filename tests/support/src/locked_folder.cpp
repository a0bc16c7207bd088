/*
 * Keeps entries from being added to or removed from a folder while the object lives. The immutable
 * flag is tried first, as it binds root too; the destructor undoes only the method recorded in
 * how_.
 */
#include "test-support/locked_folder.hpp"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace test_support {

namespace {

bool set_immutable(const std::filesystem::path& folder, bool on) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  int flags = 0;
  bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  if (ok) {
    // The set call replaces all flags, so the ones just read are carried over.
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  }
  ::close(fd);
  return ok;
}

}  // namespace

LockedFolder::LockedFolder(std::filesystem::path folder) : folder_(std::move(folder)) {
  if (set_immutable(folder_, true)) {
    how_ = How::Immutable;
  } else if (::geteuid() != 0) {
    std::error_code ec;
    std::filesystem::permissions(folder_, std::filesystem::perms::owner_write, std::filesystem::perm_options::remove,
                                 ec);
    if (!ec) how_ = How::Mode;
  }
}

LockedFolder::~LockedFolder() {
  if (how_ == How::Immutable) {
    set_immutable(folder_, false);
  } else if (how_ == How::Mode) {
    std::error_code ec;
    std::filesystem::permissions(folder_, std::filesystem::perms::owner_write, std::filesystem::perm_options::add, ec);
  }
}

}  // namespace test_support
