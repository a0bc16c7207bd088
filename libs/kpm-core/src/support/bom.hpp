#pragma once

// Small helpers for the modules that read other programs' files.

#include <string_view>

namespace kpm_core::detail {

// The bytes without a leading UTF-8 byte-order mark.
inline std::string_view without_bom(std::string_view bytes) {
  if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
  return bytes;
}

}  // namespace kpm_core::detail
