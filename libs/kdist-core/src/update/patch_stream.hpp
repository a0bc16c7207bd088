#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

// What the three patch appliers read from and write to: the base as random
// reads (bytes in memory, or the installed file through positional reads, so
// nothing of it is held), and the output through one fixed buffer.
namespace kdist_core::update {

class PatchBase {
 public:
  explicit PatchBase(std::span<const std::uint8_t> bytes) : bytes_(bytes), size_(bytes.size()) {}
  PatchBase(int fd, std::uint64_t size) : fd_(fd), size_(size) {}

  std::uint64_t size() const { return size_; }
  // The base file, or -1 for bytes in memory.
  int fd() const { return fd_; }
  // Exactly out.size() bytes from `offset`, which the caller has checked
  // against size(); false when the file cannot give them.
  bool read(std::uint64_t offset, std::span<std::uint8_t> out) const;

 private:
  std::span<const std::uint8_t> bytes_;
  int fd_ = -1;
  std::uint64_t size_ = 0;
};

// Takes the output piece by piece, in order.
class PatchSink {
 public:
  virtual ~PatchSink() = default;
  virtual bool write(std::span<const std::uint8_t> piece) = 0;
  // A sink that says so takes the ranges a delta copies from a base file
  // straight from that file, so the bytes need not pass through memory.
  virtual bool copies_ranges() const { return false; }
  // Appends `length` bytes of file `fd` from `offset`; false on failure.
  virtual bool copy_range(int /*fd*/, std::uint64_t /*offset*/, std::uint64_t /*length*/) { return false; }
};

class VectorSink final : public PatchSink {
 public:
  explicit VectorSink(std::vector<std::uint8_t>& out) : out_(out) {}
  bool write(std::span<const std::uint8_t> piece) override {
    out_.insert(out_.end(), piece.begin(), piece.end());
    return true;
  }

 private:
  std::vector<std::uint8_t>& out_;
};

// The appliers' one writer. The output limit is checked before a byte is
// taken, so a delta that runs past it stops having handed at most the limit
// to the sink.
class PatchWriter {
 public:
  // Small enough that a piece is still in the core's cache when it is
  // hashed and then written.
  static constexpr std::size_t kBufferSize = std::size_t{256} << 10;
  // Copies from a base file at least this long go to a sink that copies
  // ranges itself; shorter ones are not worth the extra calls.
  static constexpr std::uint64_t kDirectCopy = std::uint64_t{16} << 10;

  PatchWriter(PatchSink& sink, std::uint64_t limit);

  // Room for the next output bytes, for the caller to fill before its next
  // call: at least one and at most `want`, as much as the buffer has left.
  // Empty when `want` would pass the limit or the sink failed. The sink gets
  // whole buffers, so the pieces it sees have one size up to the last.
  std::span<std::uint8_t> take(std::uint64_t want);
  bool append(std::span<const std::uint8_t> bytes);
  bool copy(const PatchBase& base, std::uint64_t offset, std::uint64_t length);
  // Appends diff[i] + base[offset + i] for every i (bsdiff's add).
  bool add(std::span<const std::uint8_t> diff, const PatchBase& base, std::uint64_t offset);
  // Hands what is buffered to the sink.
  bool flush();

  std::uint64_t size() const { return taken_; }
  std::uint64_t limit_left() const { return limit_ - taken_; }

 private:
  PatchSink& sink_;
  std::uint64_t limit_;
  std::uint64_t taken_ = 0;
  std::unique_ptr<std::uint8_t[]> buffer_;  // made at the first use, never zeroed
  std::size_t capacity_ = 0;
  std::size_t used_ = 0;
  bool failed_ = false;
};

}  // namespace kdist_core::update
