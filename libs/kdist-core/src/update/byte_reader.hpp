#pragma once

#include <cstdint>
#include <cstring>
#include <optional>
#include <span>

namespace kdist_core::update {

// A bounds-checked cursor over a delta; every read fails instead of running
// past the end.
class ByteReader {
 public:
  explicit ByteReader(std::span<const std::uint8_t> data) : data_(data) {}

  std::size_t remaining() const { return data_.size() - pos_; }
  bool done() const { return pos_ == data_.size(); }
  std::size_t pos() const { return pos_; }

  std::optional<std::uint8_t> u8() {
    if (done()) return std::nullopt;
    return data_[pos_++];
  }

  // Big-endian unsigned of 1, 2, 4 or 8 bytes.
  std::optional<std::uint64_t> be(std::size_t width) {
    if (remaining() < width) return std::nullopt;
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < width; ++i) v = (v << 8) | data_[pos_ + i];
    pos_ += width;
    return v;
  }

  // Little-endian unsigned of 1 to 8 bytes.
  std::optional<std::uint64_t> le(std::size_t width) {
    if (remaining() < width) return std::nullopt;
    std::uint64_t v = 0;
    for (std::size_t i = width; i-- > 0;) v = (v << 8) | data_[pos_ + i];
    pos_ += width;
    return v;
  }

  std::optional<std::span<const std::uint8_t>> take(std::uint64_t n) {
    if (remaining() < n) return std::nullopt;
    auto s = data_.subspan(pos_, static_cast<std::size_t>(n));
    pos_ += static_cast<std::size_t>(n);
    return s;
  }

 private:
  std::span<const std::uint8_t> data_;
  std::size_t pos_ = 0;
};

}  // namespace kdist_core::update
