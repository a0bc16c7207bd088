#include "update/rsync_delta.hpp"

#include <algorithm>

#include "update/byte_reader.hpp"
#include "update/output_buffer.hpp"

namespace kdist_core::update {
namespace {

// Appends `bytes` unless the output would pass the limit.
bool append(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> bytes,
            std::uint64_t max_output) {
  if (bytes.size() > max_output - out.size()) return false;
  out.insert(out.end(), bytes.begin(), bytes.end());
  return true;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> apply_rsync_delta(std::span<const std::uint8_t> base,
                                                           std::span<const std::uint8_t> delta,
                                                           std::uint64_t max_output) {
  ByteReader r(delta);
  if (r.be(4) != kRsyncDeltaMagic) return std::nullopt;

  std::vector<std::uint8_t> out;
  // Room for the common case (new size near the base's) without trusting
  // either number beyond the bytes actually present.
  reserve_output(out, static_cast<std::size_t>(std::min<std::uint64_t>(
                          max_output, std::uint64_t{base.size()} + delta.size())));

  while (true) {
    const auto cmd = r.u8();
    if (!cmd) return std::nullopt;  // ran out without an end byte
    if (*cmd == 0x00) {
      if (!r.done()) return std::nullopt;
      return out;
    }
    if (*cmd <= 0x44) {
      std::uint64_t len = *cmd;
      if (*cmd >= 0x41) {
        const auto l = r.be(std::size_t{1} << (*cmd - 0x41));
        if (!l) return std::nullopt;
        len = *l;
      }
      const auto lit = r.take(len);
      if (!lit || !append(out, *lit, max_output)) return std::nullopt;
      continue;
    }
    if (*cmd <= 0x54) {
      const unsigned c = *cmd - 0x45;
      const auto offset = r.be(std::size_t{1} << (c / 4));
      const auto len = r.be(std::size_t{1} << (c % 4));
      if (!offset || !len || *len == 0) return std::nullopt;
      if (*offset > base.size() || *len > base.size() - *offset) return std::nullopt;
      if (!append(out, base.subspan(static_cast<std::size_t>(*offset), static_cast<std::size_t>(*len)),
                  max_output))
        return std::nullopt;
      continue;
    }
    return std::nullopt;  // 0x55 and above
  }
}

}  // namespace kdist_core::update
