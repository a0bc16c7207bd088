/*
 * Decodes UTF-8 one sequence at a time, and counts code points by skipping the continuation bytes.
 */
#include "support/text.hpp"

namespace kpm_core::text {

namespace {
constexpr char32_t replacement = 0xFFFD;
}  // namespace

// Kept apart from records::valid_utf8: lenient, it decodes overlong, surrogate and past-U+10FFFF forms.
char32_t decode_at(std::string_view s, std::size_t i, std::size_t& len) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  // The length stays 1 on each failing path, so a caller stepping by it still moves on.
  len = 1;
  if (b0 < 0x80) return b0;
  std::size_t need = 0;
  char32_t c = 0;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
    c = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    c = b0 & 0x0F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    c = b0 & 0x07;
  } else {
    return replacement;
  }
  // The last continuation byte must lie inside the text: E2 82 at the end needs index 2 of size 2
  // and is refused.
  if (i + need >= s.size()) return replacement;
  for (std::size_t k = 1; k <= need; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) return replacement;
    c = (c << 6) | (b & 0x3F);
  }
  len = need + 1;
  return c;
}

std::size_t scalar_count(std::string_view s) {
  std::size_t n = 0;
  for (const char c : s) {
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  }
  return n;
}

}  // namespace kpm_core::text
