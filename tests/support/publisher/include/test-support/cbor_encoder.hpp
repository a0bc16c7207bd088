#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string_view>
#include <vector>

#include "kdist-core/crypto.hpp"

namespace test_cbor {

// Writes CBOR items one after another, including the odd forms (wide
// arguments, indefinite lengths) a strict reader must tell apart.
class Encoder {
 public:
  // Shortest form.
  Encoder& uint(std::uint64_t v);
  // `arg_bytes` 0 (immediate), 1, 2, 4 or 8.
  Encoder& uint_wide(std::uint64_t v, int arg_bytes);
  Encoder& negative(std::uint64_t n);  // the value -1 - n
  Encoder& text(std::string_view s);
  Encoder& bytes(std::span<const std::uint8_t> b);
  Encoder& hash(const kdist_core::Multihash& h);
  Encoder& boolean(bool b);
  Encoder& null();
  Encoder& undefined();
  Encoder& map(std::uint64_t entries);
  Encoder& array(std::uint64_t items);
  Encoder& map_indefinite();
  Encoder& array_indefinite();
  Encoder& text_indefinite();
  Encoder& bytes_indefinite();
  Encoder& end();  // the break byte
  Encoder& raw(std::initializer_list<std::uint8_t> b);
  Encoder& raw(std::span<const std::uint8_t> b);

  const std::vector<std::uint8_t>& data() const { return data_; }

 private:
  Encoder& head(std::uint8_t major, std::uint64_t arg);
  std::vector<std::uint8_t> data_;
};

}  // namespace test_cbor
