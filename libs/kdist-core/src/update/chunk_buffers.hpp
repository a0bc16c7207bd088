#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// A few chunk buffers kept for the next chunks. A fresh 4 MiB buffer per
// chunk faults its pages in anew each time, and across the allocator's
// per-thread arenas lets a long install's memory creep up with the tree.
namespace kdist_core::update::chunk_buffers {

// A buffer of `size` bytes, reused when one is free; its contents are
// whatever the last chunk left (zero only where it grew).
std::vector<std::uint8_t> take(std::size_t size);

// Hands a chunk's buffer back once its bytes are no longer needed.
void give(std::vector<std::uint8_t> buffer);

}  // namespace kdist_core::update::chunk_buffers
