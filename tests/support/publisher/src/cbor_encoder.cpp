/*
 * Appends CBOR items to one byte buffer, each call returning the encoder so that calls chain.
 * Nothing checks nesting: the caller must write as many items as map() or array() announced, a map
 * entry being a key and a value, and close each indefinite form with end().
 */
#include "test-support/cbor_encoder.hpp"

namespace test_cbor {

// The first byte holds the major type in its top three bits and, below, the argument itself up to
// 23 or a code for its width; wider arguments follow big-endian. uint(500) gives 19 01 F4.
Encoder& Encoder::head(std::uint8_t major, std::uint64_t arg) {
  const int n = arg < 24 ? 0 : arg <= 0xFF ? 1 : arg <= 0xFFFF ? 2 : arg <= 0xFFFFFFFF ? 4 : 8;
  const std::uint8_t info = n == 0 ? static_cast<std::uint8_t>(arg) : n == 1 ? 24 : n == 2 ? 25 : n == 4 ? 26 : 27;
  data_.push_back(static_cast<std::uint8_t>(major << 5 | info));
  for (int i = n - 1; i >= 0; --i) data_.push_back(static_cast<std::uint8_t>(arg >> (8 * i)));
  return *this;
}

Encoder& Encoder::uint(std::uint64_t v) { return head(0, v); }

Encoder& Encoder::uint_wide(std::uint64_t v, int arg_bytes) {
  // Zero takes the shortest form, so 24 and above still get extra bytes. The other widths drop
  // what does not fit: 300 in one byte gives 18 2C.
  if (arg_bytes == 0) return head(0, v);
  const std::uint8_t info = arg_bytes == 1 ? 24 : arg_bytes == 2 ? 25 : arg_bytes == 4 ? 26 : 27;
  data_.push_back(info);
  for (int i = arg_bytes - 1; i >= 0; --i) data_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  return *this;
}

Encoder& Encoder::negative(std::uint64_t n) { return head(1, n); }

Encoder& Encoder::text(std::string_view s) {
  head(3, s.size());
  data_.insert(data_.end(), s.begin(), s.end());
  return *this;
}

Encoder& Encoder::bytes(std::span<const std::uint8_t> b) {
  head(2, b.size());
  data_.insert(data_.end(), b.begin(), b.end());
  return *this;
}

Encoder& Encoder::hash(const kdist_core::Multihash& h) {
  const auto b = h.bytes();
  return bytes(b);
}

Encoder& Encoder::boolean(bool b) { return raw({static_cast<std::uint8_t>(b ? 0xF5 : 0xF4)}); }
Encoder& Encoder::null() { return raw({0xF6}); }
Encoder& Encoder::undefined() { return raw({0xF7}); }
Encoder& Encoder::map(std::uint64_t entries) { return head(5, entries); }
Encoder& Encoder::array(std::uint64_t items) { return head(4, items); }
// The low five bits are 31, which marks a length left open until the break byte.
Encoder& Encoder::map_indefinite() { return raw({0xBF}); }
Encoder& Encoder::array_indefinite() { return raw({0x9F}); }
Encoder& Encoder::text_indefinite() { return raw({0x7F}); }
Encoder& Encoder::bytes_indefinite() { return raw({0x5F}); }
Encoder& Encoder::end() { return raw({0xFF}); }

Encoder& Encoder::raw(std::initializer_list<std::uint8_t> b) {
  data_.insert(data_.end(), b.begin(), b.end());
  return *this;
}

Encoder& Encoder::raw(std::span<const std::uint8_t> b) {
  data_.insert(data_.end(), b.begin(), b.end());
  return *this;
}

}  // namespace test_cbor
