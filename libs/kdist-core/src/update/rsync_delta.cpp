/*
 * Rebuilds a file by running the delta's commands in order, appending literal bytes or copying
 * base ranges until the end byte.
 */
#include "update/rsync_delta.hpp"

#include "update/byte_reader.hpp"

namespace kdist_core::update {

bool apply_rsync_delta(const PatchBase& base, std::span<const std::uint8_t> delta, PatchWriter& out) {
  ByteReader r(delta);
  if (r.be(4) != kRsyncDeltaMagic) return false;

  while (true) {
    const auto cmd = r.u8();
    if (!cmd) return false;  // ran out without an end byte
    if (*cmd == 0x00) return r.done();
    if (*cmd <= 0x44) {
      std::uint64_t len = *cmd;
      // Up to 0x40 the command is the length itself; 0x41 to 0x44 announce a length field of 1, 2,
      // 4 or 8.
      if (*cmd >= 0x41) {
        const auto l = r.be(std::size_t{1} << (*cmd - 0x41));
        if (!l) return false;
        len = *l;
      }
      const auto lit = r.take(len);
      if (!lit || !out.append(*lit)) return false;
      continue;
    }
    if (*cmd <= 0x54) {
      // Quotient and remainder pick the two widths: 0x4B gives 6, so offset width 2 and length
      // width 4.
      const unsigned c = *cmd - 0x45;
      const auto offset = r.be(std::size_t{1} << (c / 4));
      const auto len = r.be(std::size_t{1} << (c % 4));
      if (!offset || !len || *len == 0) return false;
      // Subtracting cannot wrap, as offset plus length could.
      if (*offset > base.size() || *len > base.size() - *offset) return false;
      if (!out.copy(base, *offset, *len)) return false;
      continue;
    }
    return false;  // 0x55 and above
  }
}

}  // namespace kdist_core::update
