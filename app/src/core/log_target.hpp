#pragma once
// The log target of the launcher's own lines.

#include <string_view>

namespace orvane {

inline constexpr std::string_view log_target = "orvane_launcher";

}  // namespace orvane
