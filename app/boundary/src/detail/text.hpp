#pragma once
// Small text helpers the record families share; internal to the boundary library.

#include <string_view>

namespace boundary::detail {

// `s` without leading and trailing ASCII whitespace.
inline std::string_view trim(std::string_view s) {
  constexpr std::string_view ws = " \t\r\n\f\v";
  const auto first = s.find_first_not_of(ws);
  if (first == std::string_view::npos) return {};
  const auto last = s.find_last_not_of(ws);
  return s.substr(first, last - first + 1);
}

}  // namespace boundary::detail
