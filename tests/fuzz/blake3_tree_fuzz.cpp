// links: kdist_core
// Cuts arbitrary bytes into pieces of a size the input's first two bytes
// choose, hashes each piece's share of the BLAKE3 tree on its own, and
// checks the merged root against the official hash of the whole.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "kdist-core/blake3_tree.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::uint64_t chunk = 1 + (std::uint64_t{data[0]} << 8 | data[1]) * 16;
  const std::span<const std::uint8_t> input(data + 2, size - 2);
  std::vector<kdist_core::Blake3Node> nodes;
  for (std::uint64_t start = 0; start < input.size() || start == 0; start += chunk) {
    const std::uint64_t end = std::min<std::uint64_t>(input.size(), start + chunk);
    const auto share = kdist_core::blake3_share(start, end, input.size());
    kdist_core::blake3_nodes(input.subspan(share.begin, share.end - share.begin), share.begin, input.size(), nodes);
    if (end == input.size()) break;
  }
  const auto root = kdist_core::blake3_root(nodes, input.size());
  if (!root || *root != kdist_core::blake3(input)) std::abort();
  return 0;
}
