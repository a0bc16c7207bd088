#pragma once
// UTF-8 checks shared by every module that takes text from outside.

#include <string>
#include <string_view>

namespace records {

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool valid_utf8(std::string_view s);

// The bytes as UTF-8 text; each maximal invalid subsequence (a bad byte, or the
// valid start of a sequence cut short) becomes one U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// The Unicode White_Space property.
constexpr bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// `s` without Unicode white space at either end. Only well-formed sequences
// count as white space; a malformed byte ends the trim like any other text.
std::string_view trim_white_space(std::string_view s);

}  // namespace records
