#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace kdist_core::update {

inline constexpr std::uint32_t kRsyncDeltaMagic = 0x72730236;

// Applies a delta in the librsync delta format, strictly: the end byte must
// be last, command bytes from 0x55 are refused, copies must be non-empty and
// inside the base. Absent on any failure, including output past max_output.
std::optional<std::vector<std::uint8_t>> apply_rsync_delta(std::span<const std::uint8_t> base,
                                                           std::span<const std::uint8_t> delta,
                                                           std::uint64_t max_output);

}  // namespace kdist_core::update
