#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace kdist_core::update {

// Applies a headerless bsdiff stream: entries of (add x, extra y, seek z)
// with their diff and extra bytes, up to the end of the delta. Absent on any
// failure, including output past max_output.
std::optional<std::vector<std::uint8_t>> apply_bsdiff_stream(std::span<const std::uint8_t> base,
                                                             std::span<const std::uint8_t> delta,
                                                             std::uint64_t max_output);

}  // namespace kdist_core::update
