#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "update/byte_reader.hpp"
#include "update/patch_stream.hpp"

// Zucchini patches (format 2.x): the container and raw (NoOp) elements.
// Executable-aware elements read structurally and fail to apply, so such a
// file falls back to chunks.
namespace kdist_core::update::zucchini {

enum class Status : int {
  Success = 0,
  PatchReadError = 4,
  InvalidOldImage = 6,
  InvalidNewImage = 7,
  Fatal = 10,
};

inline constexpr std::array<std::uint8_t, 4> kMagic{0x5A, 0x75, 0x63, 0x63};  // "Zucc"
inline constexpr std::uint16_t kMajorVersion = 2;
inline constexpr std::uint16_t kElementVersion = 1;

// One element: its regions and views of its streams inside the patch.
struct Element {
  std::uint32_t old_offset = 0, old_length = 0, new_offset = 0, new_length = 0;
  bool raw = false;  // NoOp; anything else needs a disassembler
  std::span<const std::uint8_t> src_skip, dst_skip, copy_count, extra_data, raw_delta_skip, raw_delta_diff,
      reference_delta;
};

struct Patch {
  std::uint32_t old_size = 0, old_crc = 0, new_size = 0, new_crc = 0;
  std::vector<Element> elements;
};

std::optional<std::uint32_t> read_varuint32(ByteReader& r);
std::optional<std::int32_t> read_varint32(ByteReader& r);

// Parses and validates the whole patch (every check that needs no old file).
// The result refers into `patch`, which must outlive it.
std::expected<Patch, Status> read_patch(std::span<const std::uint8_t> patch);

// Applies a read patch, streaming the new file to `sink` front to back. On
// failure what the sink got must be discarded.
Status apply(const Patch& patch, const PatchBase& old, PatchSink& sink);
// The same into `out`, which must hold exactly new_size bytes.
Status apply(const Patch& patch, std::span<const std::uint8_t> old, std::span<std::uint8_t> out);

}  // namespace kdist_core::update::zucchini
