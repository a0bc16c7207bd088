#pragma once
// What a job's progress says of a request that waits: that it has had no
// answer for a few seconds, and then that the answer came. The page tells
// the two apart by these words, read from the command contract.

#include <string_view>

namespace kpm_core {

inline constexpr std::string_view quiet_notice = "no answer yet; still waiting";
inline constexpr std::string_view answered_notice = "answered";

}  // namespace kpm_core
