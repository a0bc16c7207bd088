/*
 * Holds the descriptors of replaced files within a byte limit and a count limit, and passes those
 * that do not fit to close_later. The list, its byte total and the adjustable limits share one
 * mutex. release and give_way swap the list out and zero the total under it, then close outside
 * it, so a slow close does not block keep.
 */
#include "update/replaced_files.hpp"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <cerrno>

#include "update/close_later.hpp"

namespace kdist_core::update {

ReplacedFiles::ReplacedFiles(std::uint64_t max_bytes, std::size_t max_files)
    : max_bytes_(max_bytes), max_files_(max_files), max_closing_(kMaxPendingCloses) {}

std::shared_ptr<ReplacedFiles> ReplacedFiles::for_folder(const std::filesystem::path& folder) {
  std::uint64_t free_bytes = 0;
  std::error_code ec;
  // Climbs from a folder that may not exist yet to the nearest parent statvfs accepts; the root is
  // its own parent, which ends the climb.
  for (auto at = std::filesystem::absolute(folder, ec); !ec; at = at.parent_path()) {
    struct statvfs vfs{};
    if (::statvfs(at.c_str(), &vfs) == 0) {
      free_bytes = std::uint64_t{vfs.f_bavail} * vfs.f_frsize;
      break;
    }
    if (at == at.parent_path()) break;
  }
  std::size_t files = 0;
  struct rlimit lim{};
  if (::getrlimit(RLIMIT_NOFILE, &lim) == 0 && lim.rlim_cur != RLIM_INFINITY) {
    // A soft limit of 1024 descriptors lets 256 be held.
    files = static_cast<std::size_t>(lim.rlim_cur / 4);
  }
  return std::make_shared<ReplacedFiles>(free_bytes / 4, files);
}

ReplacedFiles::~ReplacedFiles() { release(); }

void ReplacedFiles::keep(platform::UniqueFd fd) {
  if (!fd) return;
  struct stat st{};
  // st_blocks counts 512-byte units, the space a close would free, not the file's length. When
  // fstat fails, the size is set one past the limit, so the file is not held.
  const std::uint64_t bytes = ::fstat(fd.get(), &st) == 0 ? std::uint64_t(st.st_blocks) * 512 : max_bytes_ + 1;
  std::size_t closing = 0;
  {
    std::lock_guard lock(m_);
    closing = max_closing_;
    // bytes_ stays at or below max_bytes_, so the subtraction cannot wrap.
    if (held_.size() < max_files_ && bytes <= max_bytes_ - bytes_) {
      bytes_ += bytes;
      // Its cached pages go now, as its close would have let them go: the
      // run's new pages reuse them instead of memory touched for the first
      // time, which in a virtual machine costs more than the write itself.
      ::posix_fadvise(fd.get(), 0, 0, POSIX_FADV_DONTNEED);
      held_.push_back(std::move(fd));
      return;
    }
  }
  close_later(std::move(fd), closing);
}

void ReplacedFiles::release() {
  std::vector<platform::UniqueFd> all;
  {
    std::lock_guard lock(m_);
    all.swap(held_);
    bytes_ = 0;
  }
  close_later(std::move(all));
}

bool ReplacedFiles::give_way() {
  std::vector<platform::UniqueFd> all;
  {
    std::lock_guard lock(m_);
    all.swap(held_);
    bytes_ = 0;
  }
  const bool freed = !all.empty();
  all.clear();
  // The wait comes first in the expression because a true freed would otherwise skip it, and
  // blocks still being freed in the background would not be available on return.
  return wait_for_closes() || freed;
}

std::size_t ReplacedFiles::held() const {
  std::lock_guard lock(m_);
  return held_.size();
}

void ReplacedFiles::fit_descriptors(std::size_t files, std::size_t closing) {
  std::lock_guard lock(m_);
  // Limits only go down: after 100, a call with 200 leaves 100.
  max_files_ = std::min(max_files_, files);
  max_closing_ = std::min(max_closing_, closing);
}

bool no_space(int err) { return err == ENOSPC || err == EDQUOT; }

bool no_space(const DistError& error) {
  const auto* io = error.get<DistError::Io>();
  // std::errc has no name for EDQUOT, so that code is compared through a generic condition.
  return io != nullptr && (io->code == std::errc::no_space_on_device ||
                           io->code == std::error_condition(EDQUOT, std::generic_category()));
}

void keep_replaced(const std::shared_ptr<ReplacedFiles>& files, platform::UniqueFd fd) {
  if (files) {
    files->keep(std::move(fd));
  } else {
    close_later(std::move(fd));
  }
}

}  // namespace kdist_core::update
