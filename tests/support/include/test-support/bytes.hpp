#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace test_support {

// Lower-case hexadecimal, as the standard hashing tools print digests.
inline std::string hex(std::span<const std::uint8_t> bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string s;
  s.reserve(bytes.size() * 2);
  for (auto b : bytes) {
    s += digits[b >> 4];
    s += digits[b & 15];
  }
  return s;
}

}  // namespace test_support
