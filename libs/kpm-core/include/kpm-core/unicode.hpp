#pragma once

// Text comparisons of the package manager: the one Unicode lower-casing
// function, and the trimmed ASCII case-insensitive comparison of header and
// option values.

#include <string>
#include <string_view>

namespace kpm_core {

// Full Unicode lower case in the root locale (so "İ" becomes "i̇" and "ẞ"
// becomes "ß", whatever the user's language). Bytes that are not UTF-8 come
// out as U+FFFD.
std::string lower_case(std::string_view text);

// Equal after trimming Unicode white space from both ends, with only the
// ASCII letters A-Z folded to a-z.
bool eq_trimmed_ignore_case(std::string_view a, std::string_view b);

}  // namespace kpm_core
