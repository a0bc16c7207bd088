#include "records/utf8.hpp"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace records {
namespace {

struct Scan {
  std::size_t len;  // bytes of the sequence, or of its valid start when bad
  bool ok;
};

// Bounds of the second byte carry the overlong, surrogate and range rules.
Scan scan(std::string_view s, std::size_t i) {
  const auto c = static_cast<unsigned char>(s[i]);
  if (c < 0x80) return {1, true};
  std::size_t len = 0;
  unsigned char lo = 0x80;
  unsigned char hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return {0, false};
  }
  std::size_t good = 1;
  for (std::size_t k = 1; k < len && i + k < s.size(); ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if (b < (k == 1 ? lo : 0x80) || b > (k == 1 ? hi : 0xBF)) break;
    ++good;
  }
  return {good, good == len};
}

// The code point of a well-formed sequence of `len` bytes at s[i].
char32_t decode(std::string_view s, std::size_t i, std::size_t len) {
  static constexpr unsigned char lead_mask[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
  char32_t c = static_cast<unsigned char>(s[i]) & lead_mask[len];
  for (std::size_t k = 1; k < len; ++k) c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  return c;
}

}  // namespace

bool valid_utf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    // Runs of ASCII a word at a time: most text is ASCII.
    constexpr std::uint64_t high_bits = 0x8080808080808080U;
    std::uint64_t word = 0;
    while (i + sizeof word <= s.size() && (std::memcpy(&word, s.data() + i, sizeof word), (word & high_bits) == 0))
      i += sizeof word;
    if (i == s.size()) break;
    const Scan r = scan(s, i);
    if (!r.ok) return false;
    i += r.len;
  }
  return true;
}

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    const Scan r = scan(bytes, i);
    if (r.ok) {
      out.append(bytes.substr(i, r.len));
    } else {
      out += "\xEF\xBF\xBD";
    }
    i += r.len == 0 ? 1 : r.len;
  }
  return out;
}

std::string_view trim_white_space(std::string_view s) {
  std::size_t start = 0;
  std::size_t end = 0;  // just past the last character that is not white space
  bool leading = true;
  for (std::size_t i = 0; i < s.size();) {
    const Scan r = scan(s, i);
    const std::size_t len = r.len == 0 ? 1 : r.len;
    const bool white = r.ok && is_white_space(decode(s, i, len));
    if (leading && white) start = i + len;
    if (!white) {
      leading = false;
      end = i + len;
    }
    i += len;
  }
  return leading ? std::string_view{} : s.substr(start, end - start);
}

}  // namespace records
