/*
 * Writes a Zucchini patch by hand for tests, as a single raw element with no references. The
 * caller chooses which stretches of the old file are copied; new bytes outside them are stored
 * whole, and differences inside them as corrections. Positions are stored as distances from the
 * end of the previous copy, so the order of the copies matters.
 */
#include "zucchini_encoder.hpp"

#include <cstring>

#include <zlib.h>

namespace zucchini_test {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Lowest byte first: 0x12345678 is written as 78 56 34 12.
void put_u32(Bytes& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void put_u16(Bytes& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void put_buffer(Bytes& out, const Bytes& b) {
  put_u32(out, static_cast<std::uint32_t>(b.size()));
  out.insert(out.end(), b.begin(), b.end());
}
std::uint32_t crc(const Bytes& b) { return static_cast<std::uint32_t>(::crc32_z(0, b.data(), b.size())); }

}  // namespace

// Seven bits to a byte, lowest first, with the top bit set while more follow: 300 becomes AC 02.
void put_varuint(Bytes& out, std::uint32_t v) {
  while (v >= 0x80) {
    out.push_back(static_cast<std::uint8_t>(v | 0x80));
    v >>= 7;
  }
  out.push_back(static_cast<std::uint8_t>(v));
}

// The sign goes into the lowest bit, so small negative numbers stay short: 3 becomes 6, -1 becomes
// 1 and -3 becomes 5.
void put_varint(Bytes& out, std::int32_t v) {
  const std::uint32_t u = v >= 0 ? static_cast<std::uint32_t>(v) << 1 : (static_cast<std::uint32_t>(~v) << 1) | 1;
  put_varuint(out, u);
}

// Copies must be sorted by `dst`, must not overlap there and must lie inside both files, as
// nothing here checks it. In the old file they may jump backwards.
Bytes encode_raw(const Bytes& old_file, const Bytes& new_file, const std::vector<Copy>& copies) {
  Bytes out = {0x5A, 0x75, 0x63, 0x63};
  put_u16(out, 2);
  put_u16(out, 0);
  put_u32(out, static_cast<std::uint32_t>(old_file.size()));
  put_u32(out, crc(old_file));
  put_u32(out, static_cast<std::uint32_t>(new_file.size()));
  put_u32(out, crc(new_file));
  // An empty new file has no elements, so the patch ends here and `copies` is not looked at.
  if (new_file.empty()) {
    put_u32(out, 0);
    return out;
  }
  put_u32(out, 1);
  put_u32(out, 0);
  put_u32(out, static_cast<std::uint32_t>(old_file.size()));
  put_u32(out, 0);
  put_u32(out, static_cast<std::uint32_t>(new_file.size()));
  out.insert(out.end(), {'N', 'o', 'O', 'p'});
  put_u16(out, 1);

  Bytes src_skip, dst_skip, counts, extra, delta_skip, delta_diff;
  std::int64_t prev_src = 0;
  std::uint32_t prev_dst = 0;
  std::uint32_t copied = 0;      // offset into the concatenated copies
  std::uint64_t last_delta = 0;  // comp of the raw delta walk
  for (const auto& c : copies) {
    put_varint(src_skip, static_cast<std::int32_t>(static_cast<std::int64_t>(c.src) - prev_src));
    put_varuint(dst_skip, c.dst - prev_dst);
    put_varuint(counts, c.length);
    extra.insert(extra.end(), new_file.begin() + prev_dst, new_file.begin() + c.dst);
    for (std::uint32_t i = 0; i < c.length; ++i) {
      // The difference wraps at 256: old FF and new 01 give 02.
      const auto diff = static_cast<std::uint8_t>(new_file[c.dst + i] - old_file[c.src + i]);
      if (diff == 0) continue;
      const std::uint64_t at = copied + i;
      // Counts the equal bytes since the last difference, so differences at 3 and 4 are stored as
      // skips 3 and 0.
      put_varuint(delta_skip, static_cast<std::uint32_t>(at - last_delta));
      delta_diff.push_back(diff);
      last_delta = at + 1;
    }
    copied += c.length;
    prev_src = std::int64_t{c.src} + c.length;
    prev_dst = c.dst + c.length;
  }
  extra.insert(extra.end(), new_file.begin() + prev_dst, new_file.end());
  // The buffers carry a length but no name, so a reader can tell them apart only by this order.
  for (const Bytes* b : {&src_skip, &dst_skip, &counts, &extra, &delta_skip, &delta_diff}) put_buffer(out, *b);
  put_u32(out, 0);  // reference_delta
  put_u32(out, 0);  // pool_count
  return out;
}

}  // namespace zucchini_test
