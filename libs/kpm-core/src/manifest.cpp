/*
 * Checks package names by length and characters, in a wide form that also allows capitals and a
 * strict one for dotted lower-case names.
 */
#include "kpm-core/manifest.hpp"

#include <cstddef>

namespace kpm_core::manifest {

namespace {

constexpr std::size_t name_limit = 214;

bool is_lower_or_digit(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }
bool is_name_punct(char c) { return c == '.' || c == '_' || c == '-'; }

}  // namespace

bool is_safe_name(std::string_view name) {
  if (name.empty() || name.size() > name_limit) return false;
  // Rules out `.` and `..`; with no slash allowed below, a name stays a single path component.
  if (name.front() == '.' || name.back() == '.') return false;
  for (const char c : name) {
    if (!(is_lower_or_digit(c) || (c >= 'A' && c <= 'Z') || is_name_punct(c))) return false;
  }
  return true;
}

// `com.foo` passes; `com`, `com.`, `.com` and `com..foo` fail, as does an empty name, which has no
// dot.
bool is_reverse_dns_name(std::string_view name) {
  if (name.size() > name_limit) return false;
  bool has_dot = false;
  char previous = '.';  // a leading dot is an empty first part
  for (const char c : name) {
    if (!(is_lower_or_digit(c) || is_name_punct(c))) return false;
    if (c == '.') {
      if (previous == '.') return false;
      has_dot = true;
    }
    previous = c;
  }
  return has_dot && previous != '.';
}

}  // namespace kpm_core::manifest
