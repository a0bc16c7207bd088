#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "kdist-core/error.hpp"
#include "kdist-core/manifest/patch_types.hpp"

namespace kdist_core::manifest {

// Decompresses a delta or chunk to at most `expected_size` bytes. zstd frames
// that state their size (at most the limit) decode into one buffer of that
// size; otherwise the output grows with what the stream really yields, so a
// large expected size costs nothing up front. Shorter output is returned as it is: the caller's hash
// check decides. Over the limit, a codec error, a stream that asks for more
// decoder memory than its output can need (a zstd window above the limit,
// anything above 8 MiB of history) or running out of memory is
// DecompressionFailed; an unknown code is UnsupportedPatchCompression.
std::expected<std::vector<std::uint8_t>, DistError> decompress(Compression compression,
                                                               std::span<const std::uint8_t> data,
                                                               std::uint64_t expected_size);

}  // namespace kdist_core::manifest
