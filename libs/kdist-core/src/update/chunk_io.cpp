/*
 * Reads and writes one chunk of a file by its index. Each call passes its own offset and doesn't
 * rely on a shared file position, so several chunk tasks can use one descriptor. Both directions
 * get the offset from chunk_offset, which yields none when the product overflows or exceeds off_t.
 */
#include "kdist-core/update/chunk_io.hpp"

#include <sys/stat.h>

#include <limits>

#include "update/posix_file.hpp"

namespace kdist_core::update {
namespace {

constexpr std::uint64_t kMaxOffset = std::numeric_limits<off_t>::max();

// index × chunk_size, when it is a valid file offset.
std::optional<std::uint64_t> chunk_offset(std::uint64_t index, std::uint64_t chunk_size) {
  std::uint64_t offset = 0;
  if (__builtin_mul_overflow(index, chunk_size, &offset) || offset > kMaxOffset) return std::nullopt;
  return offset;
}

}  // namespace

std::expected<void, DistError> write_at(int fd, std::uint64_t index, std::uint64_t chunk_size,
                                        std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return {};
  const auto offset = chunk_offset(index, chunk_size);
  // The chunk's end must fit in off_t too; subtracting from the maximum avoids a sum that could
  // overflow.
  if (!offset || bytes.size() > kMaxOffset - *offset) {
    return std::unexpected(DistError::from_errno(EFBIG));
  }
  if (const int err = posix::write_full(fd, bytes.data(), bytes.size(), offset)) {
    return std::unexpected(posix::write_failure(err));
  }
  return {};
}

std::optional<std::span<std::uint8_t>> read_chunk(int fd, std::uint64_t index, std::uint64_t chunk_size,
                                                  std::span<std::uint8_t> buffer) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return std::nullopt;
  const auto size = static_cast<std::uint64_t>(st.st_size);
  const auto offset = chunk_offset(index, chunk_size);
  if (!offset || *offset >= size) return std::nullopt;
  // The last chunk may be short: in a 10 MiB file with 4 MiB chunks, chunk 2 starts at 8 MiB and
  // has 2 MiB.
  const std::uint64_t length = std::min(chunk_size, size - *offset);
  if (length > buffer.size()) return std::nullopt;
  const auto len = static_cast<std::size_t>(length);
  const ssize_t n = posix::pread_full(fd, buffer.data(), len, *offset);
  // A file cut short since fstat counts as having no such chunk.
  if (n < 0 || static_cast<std::size_t>(n) != len) return std::nullopt;
  return buffer.first(len);
}

}  // namespace kdist_core::update
