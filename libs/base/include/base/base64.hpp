#pragma once
// Base64 in the two alphabets the tree meets, padded or not. Decoding is
// strict: one text per byte string (the bits past the last whole byte must be
// zero), and padding exactly where the form wants it.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace base {

enum class Base64Alphabet {
  standard,  // "+" and "/" for 62 and 63
  url_safe,  // "-" and "_"
};

enum class Base64Padding {
  padded,    // "=" fills the last group to four characters, and must
  unpadded,  // no "=" at all
};

struct Base64Form {
  Base64Alphabet alphabet = Base64Alphabet::standard;
  Base64Padding padding = Base64Padding::padded;
  // Space, tab, CR and LF anywhere are skipped (text wrapped or indented by hand).
  bool skip_whitespace = false;
};

inline constexpr Base64Form base64_standard{};
inline constexpr Base64Form base64url_unpadded{Base64Alphabet::url_safe, Base64Padding::unpadded};

struct Base64Fault {
  enum class Kind { invalid_symbol, invalid_padding, invalid_length, invalid_last_symbol };
  Kind kind;
  // The offending character and its offset (for invalid_length, the text's length).
  std::size_t offset = 0;
  unsigned char byte = 0;

  // "Invalid symbol 43, offset 2.", "Invalid padding", "Invalid input length: 5.",
  // "Invalid last symbol 66, offset 1.".
  std::string message() const;
};

std::expected<std::vector<std::uint8_t>, Base64Fault> decode_base64(std::string_view text, Base64Form form);

std::string encode_base64(std::span<const std::uint8_t> bytes, Base64Form form);
inline std::string encode_base64(std::string_view bytes, Base64Form form) {
  return encode_base64(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), form);
}

}  // namespace base
