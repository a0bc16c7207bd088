#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include <blake3.h>

namespace kdist_core {

using Digest = std::array<std::uint8_t, 32>;

// Incremental BLAKE3 in its three modes: plain hash, keyed hash, key derivation.
class Blake3 {
 public:
  Blake3();
  static Blake3 keyed(const std::array<std::uint8_t, 32>& key);
  static Blake3 derive_key(std::string_view context);

  Blake3& update(std::span<const std::uint8_t> bytes);
  Blake3& update(std::string_view bytes);
  Digest finalize() const;
  // Extendable output: fills `out` with the first out.size() bytes.
  void finalize_into(std::span<std::uint8_t> out) const;

 private:
  blake3_hasher state_;
};

Digest blake3(std::span<const std::uint8_t> bytes);
Digest blake3_keyed(const std::array<std::uint8_t, 32>& key, std::span<const std::uint8_t> bytes);

}  // namespace kdist_core
