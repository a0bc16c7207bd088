/*
 * Turns bytes into Base64 text and back, as the Base64Form passed in directs. The encoder cuts
 * three bytes into four 6-bit digits; the decoder collects digits and puts out a byte whenever
 * eight bits are there. decode_base64 checks symbols, length and padding before it decodes, so its
 * decoding loop can count on valid digits, and only the check of leftover bits comes after. The
 * first fault met is the one returned.
 */
#include "base/base64.hpp"

namespace base {

namespace {

constexpr std::string_view standard_digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::string_view url_safe_digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
constexpr std::string_view skipped_whitespace = " \t\r\n";

std::string_view digits_of(Base64Alphabet alphabet) {
  return alphabet == Base64Alphabet::url_safe ? url_safe_digits : standard_digits;
}

// Only 62 and 63 depend on the alphabet: "+" gives 62 in the standard one and -1 in the URL-safe
// one.
int digit_value(char c, Base64Alphabet alphabet) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  const std::string_view digits = digits_of(alphabet);
  if (c == digits[62]) return 62;
  if (c == digits[63]) return 63;
  return -1;
}

}  // namespace

std::string Base64Fault::message() const {
  switch (kind) {
    case Kind::invalid_symbol:
      return "Invalid symbol " + std::to_string(byte) + ", offset " + std::to_string(offset) + ".";
    case Kind::invalid_padding: return "Invalid padding";
    case Kind::invalid_length: return "Invalid input length: " + std::to_string(offset) + ".";
    case Kind::invalid_last_symbol:
      return "Invalid last symbol " + std::to_string(byte) + ", offset " + std::to_string(offset) + ".";
  }
  return "Invalid padding";
}

std::expected<std::vector<std::uint8_t>, Base64Fault> decode_base64(std::string_view text, Base64Form form) {
  using Kind = Base64Fault::Kind;
  std::string kept;
  if (form.skip_whitespace && text.find_first_of(skipped_whitespace) != std::string_view::npos) {
    kept.reserve(text.size());
    for (const char c : text)
      if (skipped_whitespace.find(c) == std::string_view::npos) kept += c;
    // text now points into kept, which therefore has to outlive the decoding. Fault offsets count
    // in this shortened text.
    text = kept;
  }
  std::size_t data = text.size();
  // No group needs more than two "=", so a third stays in the data and is refused there: "Zg==="
  // keeps "Zg=" and fails at offset 2.
  std::size_t pads = 0;
  if (form.padding == Base64Padding::padded)
    while (pads < 2 && data > 0 && text[data - 1] == '=') --data, ++pads;
  for (std::size_t i = 0; i < data; ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (text[i] == '=') return std::unexpected(Base64Fault{Kind::invalid_padding, i, byte});
    if (digit_value(text[i], form.alphabet) < 0) return std::unexpected(Base64Fault{Kind::invalid_symbol, i, byte});
  }
  // One character alone carries 6 bits: never a whole byte.
  if (data % 4 == 1) return std::unexpected(Base64Fault{Kind::invalid_length, text.size(), 0});
  // Two characters in the last group want 2 pads and three want 1. For a full group 4 - 0 gives 4,
  // which the outer % 4 turns into 0.
  if (form.padding == Base64Padding::padded && pads != (4 - data % 4) % 4)
    return std::unexpected(Base64Fault{Kind::invalid_padding, data, '='});

  std::vector<std::uint8_t> out;
  // A last group of two or three characters adds one or two bytes, hence the 2.
  out.reserve(data / 4 * 3 + 2);
  std::uint32_t bits = 0;
  int held = 0;
  for (std::size_t i = 0; i < data; ++i) {
    // At most 6 bits are left over from before, so bits never holds more than 12. For "Zg", 25 and
    // 32 make 1632; shifted right by 4 that is 102, the letter "f", and the 4 bits left are zero.
    bits = (bits << 6) | static_cast<std::uint32_t>(digit_value(text[i], form.alphabet));
    held += 6;
    if (held >= 8) {
      held -= 8;
      out.push_back(static_cast<std::uint8_t>(bits >> held));
      bits &= (1u << held) - 1;
    }
  }
  // The bits past the last whole byte must be zero: one text per byte string.
  if (bits != 0) {
    // Nonzero bits mean that a character was read, so data is at least 1. "Zh==" gets here: its h
    // is 33, which leaves a 1 behind.
    const std::size_t last = data - 1;
    return std::unexpected(Base64Fault{Kind::invalid_last_symbol, last, static_cast<unsigned char>(text[last])});
  }
  return out;
}

std::string encode_base64(std::span<const std::uint8_t> bytes, Base64Form form) {
  const std::string_view digits = digits_of(form.alphabet);
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  // Written as a sum because size() - 3 would wrap around for inputs shorter than three bytes.
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t w = (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
    for (int shift = 18; shift >= 0; shift -= 6) out += digits[(w >> shift) & 63];
  }
  const std::size_t rest = bytes.size() - i;
  if (rest == 0) return out;
  std::uint32_t w = std::uint32_t{bytes[i]} << 16;
  if (rest == 2) w |= std::uint32_t{bytes[i + 1]} << 8;
  // One byte left gives two digits, two give three, with zeros filling the last. For "f", w is
  // 0x660000, the digits are 25 and 32, and "Zg" gets 3 - 1 = 2 pads.
  for (std::size_t k = 0; k <= rest; ++k) out += digits[(w >> (18 - 6 * k)) & 63];
  if (form.padding == Base64Padding::padded) out.append(3 - rest, '=');
  return out;
}

}  // namespace base
