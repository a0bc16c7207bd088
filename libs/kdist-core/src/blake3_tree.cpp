#include "kdist-core/blake3_tree.hpp"

#include <array>
#include <bit>
#include <cstring>

// The compression function and the many-input hasher of the official
// sources (blake3_impl.h), with their SIMD dispatch; the header itself is
// not meant for C++.
extern "C" {
void blake3_compress_in_place(std::uint32_t cv[8], const std::uint8_t block[64], std::uint8_t block_len,
                              std::uint64_t counter, std::uint8_t flags);
void blake3_hash_many(const std::uint8_t* const* inputs, std::size_t num_inputs, std::size_t blocks,
                      const std::uint32_t key[8], std::uint64_t counter, bool increment_counter, std::uint8_t flags,
                      std::uint8_t flags_start, std::uint8_t flags_end, std::uint8_t* out);
}

namespace kdist_core {
namespace {

constexpr std::uint32_t kIv[8] = {0x6A09E667, 0xBB67AE85, 0x3C6EF372, 0xA54FF53A,
                                  0x510E527F, 0x9B05688C, 0x1F83D9AB, 0x5BE0CD19};
constexpr std::uint8_t kChunkStart = 1, kChunkEnd = 2, kParent = 4, kRoot = 8;
constexpr std::size_t kBlockLen = 64;
constexpr std::size_t kChunkLen = kBlake3ChunkLen;
// Chunks hashed side by side in one call: enough for the widest SIMD.
constexpr std::size_t kGroup = 64;

Digest to_bytes(const std::uint32_t cv[8]) {
  Digest out{};
  for (std::size_t i = 0; i < 8; ++i) {
    for (std::size_t b = 0; b < 4; ++b) out[i * 4 + b] = static_cast<std::uint8_t>(cv[i] >> (8 * b));
  }
  return out;
}

// One chunk of 0 to 1024 bytes, block by block as the reference does it.
Digest chunk_value(std::span<const std::uint8_t> bytes, std::uint64_t counter) {
  std::uint32_t cv[8];
  std::memcpy(cv, kIv, sizeof cv);
  const std::size_t blocks = bytes.empty() ? 1 : (bytes.size() + kBlockLen - 1) / kBlockLen;
  for (std::size_t b = 0; b < blocks; ++b) {
    std::uint8_t block[kBlockLen] = {};
    const std::size_t len = std::min(kBlockLen, bytes.size() - b * kBlockLen);
    if (len > 0) std::memcpy(block, bytes.data() + b * kBlockLen, len);
    const std::uint8_t flags =
        static_cast<std::uint8_t>((b == 0 ? kChunkStart : 0) | (b + 1 == blocks ? kChunkEnd : 0));
    blake3_compress_in_place(cv, block, static_cast<std::uint8_t>(len), counter, flags);
  }
  return to_bytes(cv);
}

Digest parent_value(const Digest& left, const Digest& right, std::uint8_t flags) {
  std::uint8_t block[kBlockLen];
  std::memcpy(block, left.data(), 32);
  std::memcpy(block + 32, right.data(), 32);
  std::uint32_t cv[8];
  std::memcpy(cv, kIv, sizeof cv);
  blake3_compress_in_place(cv, block, kBlockLen, 0, static_cast<std::uint8_t>(kParent | flags));
  return to_bytes(cv);
}

// Folds 2^k adjacent chaining values into their parent, level by level;
// the result is left in the first 32 bytes.
void reduce(std::uint8_t* values, std::size_t count, std::vector<std::uint8_t>& scratch) {
  std::array<const std::uint8_t*, kGroup> inputs;
  while (count > 1) {
    const std::size_t parents = count / 2;
    scratch.resize(parents * 32);
    for (std::size_t done = 0; done < parents; done += kGroup) {
      const std::size_t n = std::min(kGroup, parents - done);
      for (std::size_t i = 0; i < n; ++i) inputs[i] = values + (done + i) * 64;
      blake3_hash_many(inputs.data(), n, 1, kIv, 0, false, kParent, 0, 0, scratch.data() + done * 32);
    }
    std::memcpy(values, scratch.data(), parents * 32);
    count = parents;
  }
}

}  // namespace

Digest blake3_subtree(std::span<const std::uint8_t> bytes, std::uint64_t offset) {
  const std::uint64_t counter = offset / kChunkLen;
  if (bytes.size() <= kChunkLen) return chunk_value(bytes, counter);
  const std::size_t chunks = bytes.size() / kChunkLen;
  const std::size_t group = std::min(chunks, kGroup);
  std::vector<std::uint8_t> groups((chunks / group) * 32);
  std::vector<std::uint8_t> scratch;
  std::array<std::uint8_t, kGroup * 32> values;
  std::array<const std::uint8_t*, kGroup> inputs;
  for (std::size_t g = 0; g < chunks / group; ++g) {
    for (std::size_t i = 0; i < group; ++i) inputs[i] = bytes.data() + (g * group + i) * kChunkLen;
    blake3_hash_many(inputs.data(), group, kChunkLen / kBlockLen, kIv, counter + g * group, true, 0, kChunkStart,
                     kChunkEnd, values.data());
    reduce(values.data(), group, scratch);
    std::memcpy(groups.data() + g * 32, values.data(), 32);
  }
  reduce(groups.data(), chunks / group, scratch);
  Digest out;
  std::memcpy(out.data(), groups.data(), 32);
  return out;
}

Digest blake3_parent(const Digest& left, const Digest& right) { return parent_value(left, right, 0); }

Digest blake3_parent_root(const Digest& left, const Digest& right) { return parent_value(left, right, kRoot); }

void blake3_nodes(std::span<const std::uint8_t> bytes, std::uint64_t offset, std::uint64_t input_size,
                  std::vector<Blake3Node>& out) {
  if (offset == 0 && bytes.size() == input_size) {
    out.push_back({0, input_size, blake3(bytes)});
    return;
  }
  // The same split the reference hasher makes: from each offset the largest
  // aligned power-of-two run of chunks that fits, and the last chunk alone.
  std::uint64_t pos = 0;
  while (pos < bytes.size()) {
    const std::uint64_t at = offset + pos;
    const std::uint64_t left = bytes.size() - pos;
    std::uint64_t len = left <= kChunkLen ? left : std::bit_floor(left / kChunkLen) * kChunkLen;
    if (at != 0) len = std::min(len, std::uint64_t{1} << std::countr_zero(at));
    out.push_back({at, len, blake3_subtree(bytes.subspan(pos, len), at)});
    pos += len;
  }
}

std::optional<Digest> blake3_root(std::span<const Blake3Node> nodes, std::uint64_t input_size) {
  if (nodes.empty()) return input_size == 0 ? std::optional(blake3({})) : std::nullopt;
  std::uint64_t end = 0;
  for (const auto& n : nodes) {
    if (n.offset != end || (n.length == 0 && input_size != 0)) return std::nullopt;
    end += n.length;
  }
  if (end != input_size) return std::nullopt;
  if (nodes.size() == 1) return nodes.front().value;
  // Merged lazily, as the reference hasher does: before a node is pushed,
  // the stack keeps one entry per set bit of the chunks before it, so only
  // the last node's ancestors are left for the fold, the root flag on top.
  std::vector<Digest> stack;
  for (const auto& n : nodes) {
    const auto before = static_cast<std::size_t>(std::popcount(n.offset / kChunkLen));
    while (stack.size() > before) {
      const Digest right = stack.back();
      stack.pop_back();
      stack.back() = blake3_parent(stack.back(), right);
    }
    stack.push_back(n.value);
  }
  Digest value = stack.back();
  for (std::size_t i = stack.size() - 1; i-- > 0;) {
    value = i == 0 ? blake3_parent_root(stack[i], value) : blake3_parent(stack[i], value);
  }
  return value;
}

}  // namespace kdist_core
