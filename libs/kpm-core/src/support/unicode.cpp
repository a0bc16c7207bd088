#include "kpm-core/unicode.hpp"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "support/text.hpp"
#include <base/ascii.hpp>

namespace kpm_core {

std::string lower_case(std::string_view text) {
  icu::UnicodeString unicode =
      icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  unicode.toLower(icu::Locale::getRoot());
  std::string out;
  unicode.toUTF8String(out);
  return out;
}

bool eq_trimmed_ignore_case(std::string_view a, std::string_view b) {
  return base::iequals(text::trim(a), text::trim(b));
}

}  // namespace kpm_core
