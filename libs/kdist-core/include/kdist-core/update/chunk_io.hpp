#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>

#include "kdist-core/error.hpp"

// Chunks written into and read back from a part file at fixed offsets.
// Positional I/O only: several jobs may use one descriptor at once, each at
// its own chunk.
namespace kdist_core::update {

// Writes `bytes` at index × chunk_size. An empty buffer writes nothing.
// Failures are Io; a write that makes no progress is Io "write returned 0".
std::expected<void, DistError> write_at(int fd, std::uint64_t index, std::uint64_t chunk_size,
                                        std::span<const std::uint8_t> bytes);

// Chunk `index` of the file as it is now: min(chunk_size, size − offset)
// bytes read into the front of `buffer`. Nothing when the chunk starts at or
// past the end, the file is shorter than it claimed, a read fails, or the
// buffer cannot hold the chunk.
std::optional<std::span<std::uint8_t>> read_chunk(int fd, std::uint64_t index, std::uint64_t chunk_size,
                                                  std::span<std::uint8_t> buffer);

}  // namespace kdist_core::update
