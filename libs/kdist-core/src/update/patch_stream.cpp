/*
 * Feeds patch output to a sink, mostly through one buffer that take hands out in pieces. append,
 * copy and add reserve room with take, which counts the bytes before they are filled, then fill it
 * at once; a long copy may go from file to sink past the buffer. A last, partly filled buffer
 * reaches the sink only through flush, so a caller must end with it.
 */
#include "update/patch_stream.hpp"

#include <algorithm>
#include <cstring>

#include "update/posix_file.hpp"

namespace kdist_core::update {

bool PatchBase::read(std::uint64_t offset, std::span<std::uint8_t> out) const {
  // Subtracting after the first test keeps a huge offset from wrapping the sum: with size_ 100 and
  // offset 90, 10 bytes pass and 11 fail.
  if (offset > size_ || out.size() > size_ - offset) return false;
  if (fd_ < 0) {
    std::memcpy(out.data(), bytes_.data() + offset, out.size());
    return true;
  }
  return posix::pread_full(fd_, out.data(), out.size(), offset) == static_cast<ssize_t>(out.size());
}

PatchWriter::PatchWriter(PatchSink& sink, std::uint64_t limit) : sink_(sink), limit_(limit) {}

bool PatchWriter::flush() {
  if (failed_) return false;
  if (used_ == 0) return true;
  // The failure sticks: used_ goes back to 0 either way, so without failed_ the next flush would
  // report success for lost bytes.
  failed_ = !sink_.write(std::span<const std::uint8_t>(buffer_.get(), used_));
  used_ = 0;
  return !failed_;
}

std::span<std::uint8_t> PatchWriter::take(std::uint64_t want) {
  if (failed_ || want == 0 || want > limit_ - taken_) return {};
  if (!buffer_) {
    capacity_ = static_cast<std::size_t>(std::min<std::uint64_t>(kBufferSize, limit_));
    buffer_ = std::make_unique_for_overwrite<std::uint8_t[]>(capacity_);
  }
  // A full buffer is flushed on the next call, not when it fills up, because the caller writes
  // into the room only after take returns.
  if (used_ == capacity_ && !flush()) return {};
  const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(want, capacity_ - used_));
  std::span<std::uint8_t> room(buffer_.get() + used_, n);
  used_ += n;
  taken_ += n;
  return room;
}

bool PatchWriter::append(std::span<const std::uint8_t> bytes) {
  if (bytes.size() > limit_ - taken_) return false;
  while (!bytes.empty()) {
    auto room = take(bytes.size());
    if (room.empty()) return false;
    std::memcpy(room.data(), bytes.data(), room.size());
    bytes = bytes.subspan(room.size());
  }
  return true;
}

bool PatchWriter::copy(const PatchBase& base, std::uint64_t offset, std::uint64_t length) {
  if (length > limit_ - taken_) return false;
  if (base.fd() >= 0 && length >= kDirectCopy && sink_.copies_ranges()) {
    // Buffered bytes come earlier in the output, so they must reach the sink before the range
    // does.
    if (offset > base.size() || length > base.size() - offset || !flush()) return false;
    if (!sink_.copy_range(base.fd(), offset, length)) {
      failed_ = true;
      return false;
    }
    taken_ += length;
    return true;
  }
  while (length > 0) {
    auto room = take(length);
    if (room.empty() || !base.read(offset, room)) return false;
    offset += room.size();
    length -= room.size();
  }
  return true;
}

bool PatchWriter::add(std::span<const std::uint8_t> diff, const PatchBase& base, std::uint64_t offset) {
  if (diff.size() > limit_ - taken_) return false;
  while (!diff.empty()) {
    auto room = take(diff.size());
    if (room.empty() || !base.read(offset, room)) return false;
    // The sum wraps modulo 256: 250 + 10 gives 4.
    for (std::size_t i = 0; i < room.size(); ++i) room[i] = static_cast<std::uint8_t>(room[i] + diff[i]);
    diff = diff.subspan(room.size());
    offset += room.size();
  }
  return true;
}

}  // namespace kdist_core::update
