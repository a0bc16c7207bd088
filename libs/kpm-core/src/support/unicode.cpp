/*
 * Compares two texts without regard to case after trimming white space from both ends.
 */
#include "kpm-core/unicode.hpp"

#include "support/text.hpp"
#include <base/ascii.hpp>

namespace kpm_core {

bool eq_trimmed_ignore_case(std::string_view a, std::string_view b) {
  return base::iequals(text::trim(a), text::trim(b));
}

}  // namespace kpm_core
