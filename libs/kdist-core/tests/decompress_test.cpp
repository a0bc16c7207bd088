#include "kdist-core/manifest/decompress.hpp"

#include <gtest/gtest.h>
#include <lzma.h>
#include <zstd.h>

#include <string>
#include <vector>

namespace {

namespace manifest = kdist_core::manifest;
using kdist_core::DistError;
using manifest::Compression;
using Bytes = std::vector<std::uint8_t>;

Bytes pattern(std::size_t n) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>((i * 7) ^ (i >> 9));
  return b;
}

Bytes zstd_of(const Bytes& plain) {
  Bytes out(ZSTD_compressBound(plain.size()));
  const std::size_t n = ZSTD_compress(out.data(), out.size(), plain.data(), plain.size(), 3);
  EXPECT_FALSE(ZSTD_isError(n));
  out.resize(n);
  return out;
}

Bytes xz_of(const Bytes& plain) {
  Bytes out(lzma_stream_buffer_bound(plain.size()));
  std::size_t pos = 0;
  EXPECT_EQ(lzma_easy_buffer_encode(6, LZMA_CHECK_CRC64, nullptr, plain.data(), plain.size(),
                                    out.data(), &pos, out.size()),
            LZMA_OK);
  out.resize(pos);
  return out;
}

std::string error_of(Compression c, const Bytes& data, std::uint64_t limit) {
  auto r = manifest::decompress(c, data, limit);
  return r ? std::string("(ok)") : r.error().message();
}

TEST(Decompress, LimitsOfBothFormats) {
  const Bytes nine = pattern(9), ten = pattern(10), eleven = pattern(11);
  for (const Compression c : {Compression::zstd(), Compression::xz()}) {
    const auto pack = [&](const Bytes& b) { return c == Compression::zstd() ? zstd_of(b) : xz_of(b); };
    SCOPED_TRACE(c.text());
    auto short_out = manifest::decompress(c, pack(nine), 10);
    ASSERT_TRUE(short_out) << short_out.error().message();
    EXPECT_EQ(*short_out, nine);  // shorter output is returned as it is
    auto exact = manifest::decompress(c, pack(ten), 10);
    ASSERT_TRUE(exact) << exact.error().message();
    EXPECT_EQ(*exact, ten);
    auto over = manifest::decompress(c, pack(eleven), 10);
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error().kind(), DistError::Kind::DecompressionFailed);
  }
  EXPECT_EQ(error_of(Compression::xz(), xz_of(eleven), 10),
            "decompression failed: decompressed output exceeds 10 bytes");
  EXPECT_EQ(error_of(Compression::zstd(), zstd_of(eleven), 10),
            "decompression failed: Destination buffer is too small");
  // Well past the first allocation, the limit still holds to the byte.
  const Bytes big = pattern(3 << 20);
  EXPECT_EQ(error_of(Compression::xz(), xz_of(big), big.size() - 1),
            "decompression failed: decompressed output exceeds " + std::to_string(big.size() - 1) +
                " bytes");
  EXPECT_EQ(error_of(Compression::zstd(), zstd_of(big), big.size() - 1),
            "decompression failed: Destination buffer is too small");
  for (const Compression c : {Compression::zstd(), Compression::xz()}) {
    auto r = manifest::decompress(c, c == Compression::zstd() ? zstd_of(big) : xz_of(big), big.size());
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(*r, big);
  }
}

TEST(Decompress, HugeExpectedSizeCostsOnlyTheRealOutput) {
  // Were 2^62 bytes reserved up front, the allocation alone would fail.
  const std::uint64_t huge = std::uint64_t{1} << 62;
  const Bytes small = pattern(1000), larger = pattern(5 << 20);
  for (const Compression c : {Compression::zstd(), Compression::xz()}) {
    SCOPED_TRACE(c.text());
    const auto pack = [&](const Bytes& b) { return c == Compression::zstd() ? zstd_of(b) : xz_of(b); };
    auto r = manifest::decompress(c, pack(small), huge);
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(*r, small);
    EXPECT_LT(r->capacity(), std::size_t{1} << 20);
    auto big = manifest::decompress(c, pack(larger), huge);
    ASSERT_TRUE(big) << big.error().message();
    EXPECT_EQ(*big, larger);
    EXPECT_LT(big->capacity(), std::size_t{16} << 20);
  }
}

TEST(Decompress, BrokenStreamsAndUnknownCodes) {
  const Bytes plain = pattern(200000);
  Bytes z = zstd_of(plain), x = xz_of(plain);
  Bytes z_cut(z.begin(), z.begin() + static_cast<long>(z.size() / 2));
  Bytes x_cut(x.begin(), x.begin() + static_cast<long>(x.size() / 2));
  EXPECT_EQ(error_of(Compression::zstd(), z_cut, plain.size()),
            "decompression failed: Src size is incorrect");
  EXPECT_EQ(error_of(Compression::xz(), x_cut, plain.size()),
            "decompression failed: Unexpected end of input");
  EXPECT_EQ(error_of(Compression::xz(), pattern(64), 100),
            "decompression failed: File format not recognized");
  EXPECT_EQ(error_of(Compression::zstd(), Bytes{1, 2, 3, 4, 5, 6, 7, 8}, 100),
            "decompression failed: Unknown frame descriptor");
  x[x.size() / 2] ^= 0x55;
  EXPECT_EQ(error_of(Compression::xz(), x, plain.size()).substr(0, 21), "decompression failed:");

  // Frames one after another decode as one output; an empty input is empty.
  Bytes two = zstd_of(pattern(100));
  const Bytes second = zstd_of(pattern(50));
  two.insert(two.end(), second.begin(), second.end());
  auto both = manifest::decompress(Compression::zstd(), two, 150);
  ASSERT_TRUE(both) << both.error().message();
  EXPECT_EQ(both->size(), 150u);
  auto none = manifest::decompress(Compression::zstd(), Bytes{}, 10);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());

  EXPECT_EQ(error_of(Compression::unknown(5), z, 100), "unsupported patch compression: unknown(5)");
}

}  // namespace
