#include "kdist-core/blake3_tree.hpp"

#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "test-support/bytes.hpp"

namespace {

using kdist_core::Blake3;
using kdist_core::Blake3Node;
using kdist_core::Digest;
using test_support::hex;

constexpr std::uint64_t kKiB = 1024, kMiB = kKiB * kKiB, kGiB = kMiB * kKiB;

// A cheap input of any length, made piece by piece: one random-looking
// block, with each piece's own index written into its first bytes so that
// no two pieces are alike.
class Input {
 public:
  explicit Input(std::uint64_t size) : size_(size), block_(4 * kMiB) {
    std::uint64_t x = 0x9E3779B97F4A7C15ull;
    for (std::size_t i = 0; i < block_.size(); i += 8) {
      x ^= x << 13, x ^= x >> 7, x ^= x << 17;
      std::memcpy(block_.data() + i, &x, 8);
    }
  }
  std::uint64_t size() const { return size_; }
  // Bytes [start, end) into `out`.
  void read(std::uint64_t start, std::uint64_t end, std::vector<std::uint8_t>& out) const {
    out.resize(end - start);
    for (std::uint64_t pos = start; pos < end;) {
      const std::uint64_t piece = pos / block_.size(), in = pos % block_.size();
      const std::uint64_t n = std::min<std::uint64_t>(block_.size() - in, end - pos);
      std::memcpy(out.data() + (pos - start), block_.data() + in, n);
      for (std::uint64_t k = 0; k < 8; ++k) {
        if (k >= in && k < in + n) out[pos - start + k - in] = static_cast<std::uint8_t>(piece >> (8 * k));
      }
      pos += n;
    }
  }
  Digest official() const {
    Blake3 h;
    std::vector<std::uint8_t> buf;
    for (std::uint64_t pos = 0; pos < size_; pos += block_.size()) {
      read(pos, std::min(size_, pos + block_.size()), buf);
      h.update(buf);
    }
    return h.finalize();
  }

 private:
  std::uint64_t size_;
  std::vector<std::uint8_t> block_;
};

// The root from the input cut into `chunk`-byte pieces, each hashed into its
// share of the tree on its own, in reverse order to show that no piece needs
// another's state.
Digest root_by_pieces(const Input& in, std::uint64_t chunk) {
  const std::uint64_t count = in.size() == 0 ? 1 : (in.size() + chunk - 1) / chunk;
  std::vector<std::vector<Blake3Node>> parts(count);
  std::vector<std::uint8_t> buf;
  for (std::uint64_t i = count; i-- > 0;) {
    const auto share = kdist_core::blake3_share(i * chunk, std::min(in.size(), (i + 1) * chunk), in.size());
    in.read(share.begin, share.end, buf);
    kdist_core::blake3_nodes(buf, share.begin, in.size(), parts[i]);
  }
  std::vector<Blake3Node> all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  auto root = kdist_core::blake3_root(all, in.size());
  EXPECT_TRUE(root.has_value());
  return root.value_or(Digest{});
}

TEST(Blake3Tree, RootFromPiecesIsTheOfficialHash) {
  const std::uint64_t sizes[] = {0, 1, 1023, 1024, 1025, 4 * kMiB - 1, 4 * kMiB, 4 * kMiB + 1, 12 * kMiB + 5, kGiB + 3};
  // Power-of-two chunks, and chunk sizes that cut the tree's 1 KiB chunks.
  const std::uint64_t chunks[] = {4 * kMiB, 1 * kKiB, 64 * kKiB, 3 * kMiB + 7, 1000};
  for (const std::uint64_t size : sizes) {
    const Input in(size);
    const std::string want = hex(in.official());
    for (const std::uint64_t chunk : chunks) {
      // Small pieces of a large input only make the test slow.
      if (size > 16 * kMiB && chunk < kMiB) continue;
      SCOPED_TRACE(testing::Message() << "size " << size << ", chunk " << chunk);
      EXPECT_EQ(hex(root_by_pieces(in, chunk)), want);
    }
  }
}

TEST(Blake3Tree, SubtreeAndParentsMakeTheRootOfTwoHalves) {
  const Input in(8 * kKiB);
  std::vector<std::uint8_t> left, right;
  in.read(0, 4 * kKiB, left);
  in.read(4 * kKiB, 8 * kKiB, right);
  EXPECT_EQ(hex(kdist_core::blake3_parent_root(kdist_core::blake3_subtree(left, 0),
                                               kdist_core::blake3_subtree(right, 4 * kKiB))),
            hex(in.official()));
  // Without the root flag it is a chaining value, not the hash.
  EXPECT_NE(kdist_core::blake3_parent(kdist_core::blake3_subtree(left, 0), kdist_core::blake3_subtree(right, 4 * kKiB)),
            in.official());
}

TEST(Blake3Tree, NodesThatDoNotTileTheInputGiveNoRoot) {
  const Input in(3 * kKiB);
  std::vector<std::uint8_t> buf;
  std::vector<Blake3Node> nodes;
  in.read(0, 2 * kKiB, buf);
  kdist_core::blake3_nodes(buf, 0, in.size(), nodes);
  EXPECT_FALSE(kdist_core::blake3_root(nodes, in.size()));  // a piece missing
  in.read(2 * kKiB, 3 * kKiB, buf);
  kdist_core::blake3_nodes(buf, 2 * kKiB, in.size(), nodes);
  EXPECT_EQ(kdist_core::blake3_root(nodes, in.size()), in.official());
  std::swap(nodes.front(), nodes.back());
  EXPECT_FALSE(kdist_core::blake3_root(nodes, in.size()));  // out of order
  EXPECT_FALSE(kdist_core::blake3_root(nodes, in.size() + 1));
}

}  // namespace
