#pragma once

#include <cstdint>
#include <span>

#include "update/patch_stream.hpp"

namespace kdist_core::update {

// Applies a headerless bsdiff stream: entries of (add x, extra y, seek z)
// with their diff and extra bytes, up to the end of the delta. False on any
// failure, including output past the writer's limit.
bool apply_bsdiff_stream(const PatchBase& base, std::span<const std::uint8_t> delta, PatchWriter& out);

}  // namespace kdist_core::update
