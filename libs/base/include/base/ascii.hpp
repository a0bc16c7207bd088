#pragma once
// ASCII-only text helpers: the same answer in every locale, bytes past 0x7F
// left alone (so UTF-8 text passes through untouched).

#include <string>
#include <string_view>

namespace base {

// What the C locale's isspace takes for white space.
inline constexpr std::string_view ascii_whitespace = " \t\n\v\f\r";

constexpr std::string_view trim_start(std::string_view text, std::string_view blanks = ascii_whitespace) {
  const auto first = text.find_first_not_of(blanks);
  return first == std::string_view::npos ? std::string_view{} : text.substr(first);
}

constexpr std::string_view trim_end(std::string_view text, std::string_view blanks = ascii_whitespace) {
  const auto last = text.find_last_not_of(blanks);
  return last == std::string_view::npos ? std::string_view{} : text.substr(0, last + 1);
}

constexpr std::string_view trim(std::string_view text, std::string_view blanks = ascii_whitespace) {
  return trim_end(trim_start(text, blanks), blanks);
}

constexpr char to_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

inline std::string to_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = to_lower(c);
  return out;
}

// Equal once ASCII letters are folded to one case.
constexpr bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (to_lower(a[i]) != to_lower(b[i])) return false;
  return true;
}

constexpr bool istarts_with(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && iequals(text.substr(0, prefix.size()), prefix);
}

}  // namespace base
