#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "kdist-core/blake3.hpp"

// BLAKE3's hash of an input is a binary tree over its 1 KiB chunks, numbered
// from the start of the input. A piece of the input that is a whole subtree
// of that tree has a chaining value any thread can compute from the piece's
// bytes and its offset alone; the root hash is the merge of those values.
// So a large file's root can be hashed piece by piece, on many threads, as
// the pieces pass through the cache for other reasons.
namespace kdist_core {

inline constexpr std::uint64_t kBlake3ChunkLen = 1024;

// The chaining value of the input bytes [offset, offset + length); a node
// that spans the whole input holds the root hash itself.
struct Blake3Node {
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
  Digest value{};
};

// The chaining value of one subtree: `bytes` at byte `offset` of the input,
// either 2^k whole chunks with `offset` a multiple of their length, or the
// input's last chunk (1 to 1024 bytes, `offset` a multiple of 1024). Never
// the root: the input must be longer than `bytes`.
Digest blake3_subtree(std::span<const std::uint8_t> bytes, std::uint64_t offset);

// The chaining value of a parent node over two children, and the same with
// the root flag: the hash of an input whose two halves these are.
Digest blake3_parent(const Digest& left, const Digest& right);
Digest blake3_parent_root(const Digest& left, const Digest& right);

// Appends to `out` the subtrees of the input bytes at [offset, offset +
// bytes.size()) of an input of `input_size` bytes. `offset` is a multiple of
// 1024 and the range ends on one or at the input's end; an empty range adds
// nothing, and the whole input is one node holding the root hash.
void blake3_nodes(std::span<const std::uint8_t> bytes, std::uint64_t offset, std::uint64_t input_size,
                  std::vector<Blake3Node>& out);

// The root hash of an input of `input_size` bytes from the nodes of all of
// it, in order; none when they do not tile it.
std::optional<Digest> blake3_root(std::span<const Blake3Node> nodes, std::uint64_t input_size);

// The tree's share of a piece [start, end) of an input cut anywhere (chunks
// of any size): both ends rounded up to a multiple of 1024, at most the
// input's end. Consecutive pieces get consecutive shares; the few bytes of a
// share past `end` belong to the next piece, so its reader reads them too.
struct Blake3Share {
  std::uint64_t begin = 0;
  std::uint64_t end = 0;
};
inline Blake3Share blake3_share(std::uint64_t start, std::uint64_t end, std::uint64_t input_size) {
  auto up = [input_size](std::uint64_t x) {
    return std::min(input_size, (x + kBlake3ChunkLen - 1) & ~(kBlake3ChunkLen - 1));
  };
  return {up(start), std::max(up(start), up(end))};
}

}  // namespace kdist_core
