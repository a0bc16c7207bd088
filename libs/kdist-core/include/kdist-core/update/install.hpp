#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "kdist-core/error.hpp"
#include "kdist-core/manifest/patch_types.hpp"

namespace kdist_core::update {

// Rebuilds a file's new content from its current content and a decompressed,
// hash-checked delta. Output beyond `max_output` is refused as soon as it
// would be written. Every malformed delta, a base that does not fit it, or
// an executable-aware Zucchini element is DeltaVerifyFailed; an unknown
// algorithm is UnsupportedPatchAlgorithm. Pure; safe on any thread.
std::expected<std::vector<std::uint8_t>, DistError> apply_patch(const manifest::PatchAlgorithm& algorithm,
                                                                std::span<const std::uint8_t> base,
                                                                std::span<const std::uint8_t> delta,
                                                                std::uint64_t max_output);

}  // namespace kdist_core::update
