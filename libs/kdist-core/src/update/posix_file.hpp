#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <optional>
#include <system_error>

#include "kdist-core/error.hpp"
#include "platform/unique_fd.hpp"

// Small POSIX helpers shared by the install-tree operations.
namespace kdist_core::update::posix {

inline std::error_code last_error() { return {errno, std::generic_category()}; }
inline std::error_code error(int err) { return {err, std::generic_category()}; }

// Whether the path's metadata, links followed, can be read.
inline bool can_stat(const std::filesystem::path& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

// Opens for reading with a sequential-scan hint. Non-blocking, so that a
// pipe in a file's place cannot hang the caller; regular files ignore it.
inline platform::UniqueFd open_sequential(const std::filesystem::path& path) {
  platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (fd) ::posix_fadvise(fd.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
  return fd;
}

// One positional read, retried when a signal interrupts it.
inline ssize_t pread_some(int fd, void* buf, std::size_t len, std::uint64_t offset) {
  for (;;) {
    const ssize_t n = ::pread(fd, buf, len, static_cast<off_t>(offset));
    if (n >= 0 || errno != EINTR) return n;
  }
}

// The kernel copies into user memory that does not start near a cache line
// several times slower than into memory that does (on the machines we
// measure on, 1.5 against 6.5 GB/s from the page cache), so buffers that
// reads fill are aligned to this, and a long read into any other place
// first reads up to the next boundary.
inline constexpr std::size_t kReadAlign = 64;
inline constexpr std::size_t kAlignedReadFrom = std::size_t{4} << 10;

// Fills `len` bytes from `offset`. Returns the bytes read: fewer than `len`
// only at end of file; -1 with errno set on failure.
inline ssize_t pread_full(int fd, std::uint8_t* buf, std::size_t len, std::uint64_t offset) {
  std::size_t done = 0;
  if (const std::size_t off = reinterpret_cast<std::uintptr_t>(buf) % kReadAlign; off != 0 && len >= kAlignedReadFrom) {
    const std::size_t head = kReadAlign - off;
    const ssize_t n = pread_some(fd, buf, head, offset);
    if (n <= 0) return n;
    done = static_cast<std::size_t>(n);
  }
  while (done < len) {
    const ssize_t n = pread_some(fd, buf + done, len - done, offset + done);
    if (n < 0) return -1;
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return static_cast<ssize_t>(done);
}

// Writes reach the page cache at most this much per call. The kernel sizes
// a new page-cache folio by the write; folios up to 32 KiB come from the
// allocator's per-CPU lists, larger ones are split from free blocks, and on
// the machines we measure on that made whole-chunk writes (4 MiB) about ten
// times slower per byte and 256 KiB writes two to four times slower. The extra
// calls cost far less than that.
inline constexpr std::size_t kWriteSlice = std::size_t{32} << 10;

// What write_full returns for a call that wrote nothing and set no errno.
inline constexpr int kWroteNothing = -1;

// Writes all `len` bytes, at `offset` or, without one, at the file position,
// retrying interrupted calls. 0, the errno of the failure, or kWroteNothing.
inline int write_full(int fd, const std::uint8_t* buf, std::size_t len, std::optional<std::uint64_t> offset = {}) {
  std::size_t done = 0;
  while (done < len) {
    const std::size_t piece = std::min(len - done, kWriteSlice);
    const ssize_t n =
        offset ? ::pwrite(fd, buf + done, piece, static_cast<off_t>(*offset + done)) : ::write(fd, buf + done, piece);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return kWroteNothing;
    done += static_cast<std::size_t>(n);
  }
  return 0;
}

// A failure of write_full as the installer reports it: the system's own
// text, and "write returned 0" only for a call that wrote nothing.
inline DistError write_failure(int err) {
  return err == kWroteNothing ? DistError::from_errno(EIO, "write returned 0") : DistError::from_errno(err);
}
inline std::error_code write_error(int err) { return error(err == kWroteNothing ? EIO : err); }

// Renaming a new file over an existing one makes ext4 flush all of the new
// one whose blocks it has not allocated yet, holding both folders while the
// disk takes it: every other create and rename there waits behind a large
// file. A file that will replace another has its blocks allocated when it is
// created instead, and reaches the disk later, as any other write does.
// False where the file system cannot allocate ahead: such a file starts its
// writeback as it is written (start_writeback), which spreads the flush out.
inline bool allocate_ahead(int fd, std::uint64_t size) {
  if (size == 0) return true;
  if (size > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) return false;
  return ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size)) == 0;
}

// Starts the writeback of a range of a file without waiting for it. Only a
// hint: a failure changes nothing.
inline void start_writeback(int fd, std::uint64_t offset, std::uint64_t length) {
  ::sync_file_range(fd, static_cast<off64_t>(offset), static_cast<off64_t>(length), SYNC_FILE_RANGE_WRITE);
}

// The owner write bit stands for the inverse of the read-only attribute.
inline bool is_readonly(const struct stat& st) { return (st.st_mode & S_IWUSR) == 0; }

// One reusable block buffer per thread for streaming reads: the blocking
// pool's threads hash many files, and a fresh buffer per file would fault
// its pages in every time. An update keeps forty or so threads that have
// read (verification, chunk and patch jobs, hashing helpers), so the block
// is small: each thread holds one for as long as it lives. 256 KiB is still
// far past where larger reads or hashing pieces stop paying.
inline constexpr std::size_t kBlockSize = std::size_t{256} << 10;
// Room past a block for the bytes of the next one that complete the block's
// last 1 KiB piece of the file's hash tree.
inline constexpr std::size_t kBlockSlack = 1024;
// Aligned to a page.
std::uint8_t* thread_block_buffer();

}  // namespace kdist_core::update::posix
