#pragma once

#include <cstdint>
#include <expected>
#include <span>

#include "kdist-core/error.hpp"
#include "kdist-core/manifest/patch_types.hpp"
#include "update/patch_stream.hpp"

namespace kdist_core::update {

// apply_patch with the base read as needed and the output streamed to a
// sink: the same checks and errors, and at most `max_output` bytes reach the
// sink. After a failure what the sink got is to be discarded.
std::expected<void, DistError> apply_patch_into(const manifest::PatchAlgorithm& algorithm, const PatchBase& base,
                                                std::span<const std::uint8_t> delta, std::uint64_t max_output,
                                                PatchSink& sink);

}  // namespace kdist_core::update
