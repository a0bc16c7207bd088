#pragma once

#include <cstdint>
#include <vector>

namespace kdist_core::update {

// Reserves room for a patch output and, for large ones, asks the kernel to
// back it with huge pages: filling hundreds of MiB page by page otherwise
// costs more than the copying itself.
void reserve_output(std::vector<std::uint8_t>& out, std::size_t bytes);

}  // namespace kdist_core::update
