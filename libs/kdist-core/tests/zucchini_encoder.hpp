#pragma once

#include <cstdint>
#include <vector>

// Builds raw (NoOp) Zucchini patches for tests: one element over the whole
// files, with the given copies; bytes that differ inside a copy become raw
// deltas, bytes outside every copy become extra data.
namespace zucchini_test {

struct Copy {
  std::uint32_t src, dst, length;  // dst ascending and disjoint
};

std::vector<std::uint8_t> encode_raw(const std::vector<std::uint8_t>& old_file,
                                     const std::vector<std::uint8_t>& new_file, const std::vector<Copy>& copies);

void put_varuint(std::vector<std::uint8_t>& out, std::uint32_t v);
void put_varint(std::vector<std::uint8_t>& out, std::int32_t v);

}  // namespace zucchini_test
