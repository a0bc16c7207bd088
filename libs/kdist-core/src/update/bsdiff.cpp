/*
 * Rebuilds output from entries of three 8-byte little-endian numbers, followed by x diff bytes and
 * y extra bytes. Each entry combines diff with base at p, appends the extra, then moves p.
 */
#include "update/bsdiff.hpp"

#include "update/byte_reader.hpp"

namespace kdist_core::update {

bool apply_bsdiff_stream(const PatchBase& base, std::span<const std::uint8_t> delta, PatchWriter& out) {
  constexpr std::uint64_t kSign = std::uint64_t{1} << 63;
  ByteReader r(delta);
  std::uint64_t p = 0;

  while (!r.done()) {
    if (r.remaining() < 24) return false;
    const std::uint64_t x = *r.le(8);
    const std::uint64_t y = *r.le(8);
    const std::uint64_t z = *r.le(8);

    // Keeps x + y from wrapping in the limit check below.
    if (x > UINT64_MAX - y) return false;
    const auto diff = r.take(x);
    const auto extra = r.take(y);
    if (!diff || !extra) return false;
    // An empty add reads nothing of the base, wherever p stands.
    if (x > 0 && (p > base.size() || x > base.size() - p)) return false;
    if (x + y > out.limit_left()) return false;
    if (!out.add(*diff, base, p) || !out.append(*extra)) return false;

    // z is sign and magnitude, not two's complement: with p 100, x 20 and z minus 5, p becomes
    // 115.
    const std::uint64_t magnitude = z & ~kSign;
    std::uint64_t next = p + x;  // no overflow: x > 0 means p + x <= base size
    if (z & kSign) {
      if (magnitude > next) return false;
      next -= magnitude;
    } else {
      if (magnitude > UINT64_MAX - next) return false;
      next += magnitude;
    }
    p = next;
  }
  return true;
}

}  // namespace kdist_core::update
