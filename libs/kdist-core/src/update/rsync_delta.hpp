#pragma once

#include <cstdint>
#include <span>

#include "update/patch_stream.hpp"

namespace kdist_core::update {

inline constexpr std::uint32_t kRsyncDeltaMagic = 0x72730236;

// Applies a delta in the librsync delta format, strictly: the end byte must
// be last, command bytes from 0x55 are refused, copies must be non-empty and
// inside the base. False on any failure, including output past the writer's
// limit; what was written by then is to be discarded.
bool apply_rsync_delta(const PatchBase& base, std::span<const std::uint8_t> delta, PatchWriter& out);

}  // namespace kdist_core::update
