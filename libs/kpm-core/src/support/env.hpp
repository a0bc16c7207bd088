#pragma once

// Environment variables of the host-inspection modules.

#include <cstdlib>
#include <optional>
#include <string>

namespace kpm_core::detail {

// The variable's value; none when it is unset or empty.
inline std::optional<std::string> env_nonempty(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr || *v == '\0') return std::nullopt;
  return std::string(v);
}

}  // namespace kpm_core::detail
