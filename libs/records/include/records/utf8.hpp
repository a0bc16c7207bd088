#pragma once
// UTF-8 checks shared by every module that takes text from outside.

#include <string>
#include <string_view>

namespace records {

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool valid_utf8(std::string_view s);

// The bytes as UTF-8 text; each maximal invalid subsequence (a bad byte, or the
// valid start of a sequence cut short) becomes one U+FFFD.
std::string utf8_lossy(std::string_view bytes);

}  // namespace records
