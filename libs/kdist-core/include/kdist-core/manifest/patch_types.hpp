#pragma once

#include <cstdint>
#include <string>

namespace kdist_core::manifest {

// The delta format of a patch entry; an unknown code is kept, not refused,
// until the patch is applied.
struct PatchAlgorithm {
  enum class Kind : std::uint8_t { Rsync, Bsdiff, Zucchini, Unknown };
  Kind kind = Kind::Rsync;
  std::uint16_t code = 0;  // meaningful for Unknown only

  static PatchAlgorithm rsync() { return {Kind::Rsync, 0}; }
  static PatchAlgorithm bsdiff() { return {Kind::Bsdiff, 0}; }
  static PatchAlgorithm zucchini() { return {Kind::Zucchini, 0}; }
  static PatchAlgorithm unknown(std::uint16_t code) { return {Kind::Unknown, code}; }

  // "rsync", "bsdiff", "zucchini", "unknown({code})".
  std::string text() const;
  friend bool operator==(const PatchAlgorithm&, const PatchAlgorithm&) = default;
};

// How a delta is compressed; an unknown code is kept until decompression.
struct Compression {
  enum class Kind : std::uint8_t { Zstd, Xz, Unknown };
  Kind kind = Kind::Zstd;
  std::uint16_t code = 0;  // meaningful for Unknown only

  static Compression zstd() { return {Kind::Zstd, 0}; }
  static Compression xz() { return {Kind::Xz, 0}; }
  static Compression unknown(std::uint16_t code) { return {Kind::Unknown, code}; }

  // "zstd", "xz", "unknown({code})".
  std::string text() const;
  friend bool operator==(const Compression&, const Compression&) = default;
};

}  // namespace kdist_core::manifest
