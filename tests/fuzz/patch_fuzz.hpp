#pragma once
// What the three patch targets share: a small fixed base and the checks on
// one application. The output limit must hold exactly: a result of n bytes
// must also come out under a limit of n and fail under n - 1.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "kdist-core/update/install.hpp"

namespace patch_fuzz {

// Bytes 0..255: the base the seeds were made against.
inline const std::array<std::uint8_t, 256>& base() {
  static const auto bytes = [] {
    std::array<std::uint8_t, 256> b{};
    for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>(i);
    return b;
  }();
  return bytes;
}

// Far above any seed's output, far below what a fuzzed length may claim.
inline constexpr std::uint64_t max_output = 1 << 20;

inline void apply(const kdist_core::manifest::PatchAlgorithm& algorithm, const std::uint8_t* data, std::size_t size) {
  using kdist_core::DistError;
  using kdist_core::update::apply_patch;
  const std::span<const std::uint8_t> delta(data, size);
  auto out = apply_patch(algorithm, base(), delta, max_output);
  if (!out) {
    if (out.error().kind() != DistError::Kind::DeltaVerifyFailed) std::abort();
    return;
  }
  const std::uint64_t n = out->size();
  if (n > max_output) std::abort();
  auto exact = apply_patch(algorithm, base(), delta, n);
  if (!exact || *exact != *out) std::abort();
  if (n > 0 && apply_patch(algorithm, base(), delta, n - 1)) std::abort();
}

}  // namespace patch_fuzz
