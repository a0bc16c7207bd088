#pragma once

// Small text helpers shared by the kpm sources (not part of the interface).

#include <cstddef>
#include <string_view>

#include <records/utf8.hpp>

namespace kpm_core::text {

// The Unicode White_Space property.
constexpr bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Decodes the UTF-8 sequence at s[i]; gives its length in `len` (1 for a byte
// that starts no valid sequence, which then decodes as U+FFFD).
char32_t decode_at(std::string_view s, std::size_t i, std::size_t& len);

// Surrounding Unicode white space removed.
inline std::string_view trim(std::string_view s) { return records::trim_white_space(s); }

// Number of Unicode scalar values of UTF-8 text.
std::size_t scalar_count(std::string_view s);

// Well-formed UTF-8: no overlong forms, surrogates or values past U+10FFFF.
using records::valid_utf8;

}  // namespace kpm_core::text
