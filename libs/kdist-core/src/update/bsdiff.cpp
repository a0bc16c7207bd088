#include "update/bsdiff.hpp"

#include <algorithm>

#include "update/byte_reader.hpp"
#include "update/output_buffer.hpp"

namespace kdist_core::update {

std::optional<std::vector<std::uint8_t>> apply_bsdiff_stream(std::span<const std::uint8_t> base,
                                                             std::span<const std::uint8_t> delta,
                                                             std::uint64_t max_output) {
  constexpr std::uint64_t kSign = std::uint64_t{1} << 63;
  ByteReader r(delta);
  std::vector<std::uint8_t> out;
  // Every output byte comes from the delta, so its size bounds the output.
  reserve_output(out, static_cast<std::size_t>(std::min<std::uint64_t>(max_output, delta.size())));
  std::uint64_t p = 0;

  while (!r.done()) {
    if (r.remaining() < 24) return std::nullopt;
    const std::uint64_t x = *r.le(8);
    const std::uint64_t y = *r.le(8);
    const std::uint64_t z = *r.le(8);

    if (x > UINT64_MAX - y) return std::nullopt;
    const auto bytes = r.take(x + y);
    if (!bytes) return std::nullopt;
    if (bytes->size() > max_output - out.size()) return std::nullopt;
    // An empty add reads nothing of the base, wherever p stands.
    if (x > 0 && (p > base.size() || x > base.size() - p)) return std::nullopt;

    const std::size_t start = out.size();
    out.insert(out.end(), bytes->begin(), bytes->end());
    if (x > 0) {
      std::uint8_t* diff = out.data() + start;
      const std::uint8_t* old = base.data() + p;
      for (std::uint64_t i = 0; i < x; ++i) diff[i] = static_cast<std::uint8_t>(diff[i] + old[i]);
    }

    const std::uint64_t magnitude = z & ~kSign;
    std::uint64_t next = p + x;  // no overflow: x > 0 means p + x <= base size
    if (z & kSign) {
      if (magnitude > next) return std::nullopt;
      next -= magnitude;
    } else {
      if (magnitude > UINT64_MAX - next) return std::nullopt;
      next += magnitude;
    }
    p = next;
  }
  return out;
}

}  // namespace kdist_core::update
