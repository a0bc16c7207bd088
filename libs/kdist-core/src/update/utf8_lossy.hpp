#pragma once

#include <string>
#include <string_view>

namespace kdist_core::update {

// The bytes as UTF-8 text, each invalid sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

}  // namespace kdist_core::update
