#pragma once

// Text comparisons of the package manager: the one Unicode lower-casing
// function (shared, formats/unicode.hpp), and the trimmed ASCII
// case-insensitive comparison of header and option values.

#include <string_view>

#include "formats/unicode.hpp"

namespace kpm_core {

using formats::lower_case;

// Equal after trimming Unicode white space from both ends, with only the
// ASCII letters A-Z folded to a-z.
bool eq_trimmed_ignore_case(std::string_view a, std::string_view b);

}  // namespace kpm_core
