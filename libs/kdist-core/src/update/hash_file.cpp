/*
 * Hashes a file block by block through one buffer, so memory use does not grow with the file; the
 * two wrappers differ in whether a failure keeps its error code.
 */
#include "kdist-core/update/hash_file.hpp"

#include "update/posix_file.hpp"

namespace kdist_core::update {

std::error_code hash_file(Blake3& hasher, const std::filesystem::path& path) {
  const auto fd = posix::open_sequential(path);
  if (!fd) return posix::last_error();
  std::uint8_t* buf = posix::thread_block_buffer();
  std::uint64_t offset = 0;
  for (;;) {
    const ssize_t n = posix::pread_some(fd.get(), buf, posix::kBlockSize, offset);
    if (n < 0) return posix::last_error();
    // Only a read of 0 bytes ends the file; a short read just moves the offset by what arrived.
    if (n == 0) return {};
    hasher.update(std::span<const std::uint8_t>(buf, static_cast<std::size_t>(n)));
    offset += static_cast<std::uint64_t>(n);
  }
}

std::expected<Digest, DistError> hash_file_at(const std::filesystem::path& path) {
  Blake3 hasher;
  if (auto ec = hash_file(hasher, path)) return std::unexpected(DistError::io(ec));
  return hasher.finalize();
}

std::optional<Digest> hash_file_blocking(const std::filesystem::path& path) {
  Blake3 hasher;
  // A set error code is true, so this is the failure path.
  if (hash_file(hasher, path)) return std::nullopt;
  return hasher.finalize();
}

}  // namespace kdist_core::update
