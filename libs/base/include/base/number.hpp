#pragma once
// Unsigned decimal numbers read from text: digits only, no white space, no
// sign but (where the format allows it) one leading "+"; leading zeros are fine.

#include <concepts>
#include <limits>
#include <optional>
#include <string_view>

namespace base {

enum class Plus { refused, allowed };

// None for an empty text, a "+" alone, any byte that is not a digit, or a
// value that does not fit in T.
template <std::unsigned_integral T>
constexpr std::optional<T> parse_unsigned(std::string_view text, Plus plus) {
  if (plus == Plus::allowed && text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  T value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<T>(c - '0');
    if (value > (std::numeric_limits<T>::max() - digit) / 10) return std::nullopt;
    value = static_cast<T>(value * 10 + digit);
  }
  return value;
}

}  // namespace base
