#pragma once

// The one Unicode lower-casing function.

#include <string>
#include <string_view>

namespace formats {

// Full Unicode lower case in the root locale (so "İ" becomes "i̇" and "ẞ"
// becomes "ß", whatever the user's language). Bytes that are not UTF-8 come
// out as U+FFFD.
std::string lower_case(std::string_view text);

}  // namespace formats
