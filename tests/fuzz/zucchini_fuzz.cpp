// links: kdist_core
// Applies arbitrary bytes as a delta in the Zucchini patch format (raw elements)
// to a small fixed base: any input must end in the output or a clean verify
// failure, within the output limit.
#include "patch_fuzz.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  patch_fuzz::apply(kdist_core::manifest::PatchAlgorithm::zucchini(), data, size);
  return 0;
}
