#include "kdist-core/manifest/decompress.hpp"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <lzma.h>
#include <zstd.h>

#include "test-support/command.hpp"
#include "test-support/temp_env.hpp"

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
  EXPECT_EQ(
      lzma_easy_buffer_encode(6, LZMA_CHECK_CRC64, nullptr, plain.data(), plain.size(), out.data(), &pos, out.size()),
      LZMA_OK);
  out.resize(pos);
  return out;
}

std::string error_of(Compression c, const Bytes& data, std::uint64_t limit) {
  auto r = manifest::decompress(c, data, limit);
  return r ? std::string("(ok)") : r.error().message();
}

std::uint64_t virtual_size() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmSize:", 0) == 0) return std::stoull(line.substr(7)) * 1024;  // kB
  }
  return 0;
}

// Runs `work` in a child whose address space may grow by at most `headroom`
// bytes, so every allocation counts, touched or not; returns its text, or
// how the child ended when it could not finish.
std::string with_memory_bound(std::uint64_t headroom, const std::function<std::string()>& work) {
  int fds[2];
  if (pipe(fds) != 0) return "(no pipe)";
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    const rlimit bound{virtual_size() + headroom, RLIM_INFINITY};
    const std::string text = setrlimit(RLIMIT_AS, &bound) == 0 ? work() : "(no limit)";
    const ssize_t written = write(fds[1], text.data(), text.size());
    _exit(written == static_cast<ssize_t>(text.size()) ? 0 : 1);
  }
  close(fds[1]);
  std::string text;
  char buf[256];
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "(child ended with status " + std::to_string(status) + ")";
  return text;
}

// An xz stream whose block header claims the largest LZMA2 dictionary
// (4 GiB) for a few bytes of data.
Bytes xz_claiming_huge_dictionary() {
  Bytes x = xz_of(pattern(100));
  const std::size_t header = 12, header_size = (std::size_t{x[header]} + 1) * 4;
  std::size_t at = header + 2;  // past the size and flags bytes
  const auto skip_vli = [&] {
    while (x[at++] & 0x80) {
    }
  };
  if (x[header + 1] & 0x40) skip_vli();  // compressed size
  if (x[header + 1] & 0x80) skip_vli();  // uncompressed size
  EXPECT_EQ(x[at], LZMA_FILTER_LZMA2);
  EXPECT_EQ(x[at + 1], 1);  // one property byte: the dictionary size
  x[at + 2] = 40;
  const std::uint32_t crc = lzma_crc32(&x[header], header_size - 4, 0);
  for (int i = 0; i < 4; ++i) x[header + header_size - 4 + i] = static_cast<std::uint8_t>(crc >> (8 * i));
  return x;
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
            "decompression failed: decompressed output exceeds " + std::to_string(big.size() - 1) + " bytes");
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

TEST(Decompress, HistoryClaimsFailBeforeAnyLargeAllocation) {
  // 17 bytes of zstd that declare a 2 GiB window, then a few blocks.
  const Bytes huge_window{0x28, 0xb5, 0x2f, 0xfd, 0x04, 0xa8, 0x9a, 0x80, 0x04,
                          0x51, 0x30, 0x68, 0x65, 0x6c, 0x6c, 0x6f, 0x0c};
  const std::uint64_t mib = 1 << 20;
  const struct {
    Compression compression;
    Bytes data;
    std::uint64_t limit;
    std::string error;
  } cases[] = {
      // Under a small limit the output is all the history: the claim costs
      // nothing, and the stream is found cut short.
      {Compression::zstd(), huge_window, mib, "decompression failed: Src size is incorrect"},
      // A larger limit still never buys more history than the constant bound.
      {Compression::zstd(), huge_window, std::uint64_t{1} << 62,
       "decompression failed: Frame requires too much memory for decoding"},
      {Compression::xz(), xz_claiming_huge_dictionary(), mib, "decompression failed: Memory usage limit reached"},
      {Compression::xz(), xz_claiming_huge_dictionary(), std::uint64_t{1} << 62,
       "decompression failed: Memory usage limit reached"},
      // What a real encoder writes still decodes under the same bound.
      {Compression::zstd(), zstd_of(pattern(mib)), mib, "(ok)"},
      {Compression::xz(), xz_of(pattern(mib)), mib, "(ok)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.compression.text() + " limit " + std::to_string(c.limit));
    EXPECT_EQ(with_memory_bound(16 * mib, [&] { return error_of(c.compression, c.data, c.limit); }), c.error);
  }
}

// What the standard tools write when they compress a stream: no content
// size, and the window or dictionary of their level whatever the input.
Bytes tool_output(const std::vector<std::string>& argv, const Bytes& plain) {
  auto run = test_support::run_command(argv, std::string(plain.begin(), plain.end()));
  EXPECT_EQ(run.exit_code, 0) << run.err;
  return Bytes(run.out.begin(), run.out.end());
}

TEST(Decompress, DeltasOfTheStandardToolsDecode) {
  const std::uint64_t mib = 1 << 20;
  const Bytes small = pattern(100000), chunk = pattern(mib);
  const struct {
    std::vector<std::string> argv;
    const Bytes& plain;
    std::uint64_t limit;
  } cases[] = {
      // A 2 MiB window over a delta shorter than that.
      {{"zstd", "-3", "-q", "-c"}, small, small.size()},
      {{"zstd", "-19", "-q", "-c"}, small, small.size() + 5},
      // 128 MiB of history declared, under a chunk's limit and a delta's.
      {{"zstd", "--long=27", "-q", "-c"}, chunk, 8 * mib},
      {{"zstd", "--long=27", "-q", "-c"}, chunk, std::uint64_t{1} << 40},
      // A 64 MiB dictionary, and the default 8 MiB one.
      {{"xz", "-9", "-c"}, small, small.size()},
      {{"xz", "-c"}, chunk, chunk.size()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.argv[0] + " " + c.argv[1] + " limit " + std::to_string(c.limit));
    const Bytes packed = tool_output(c.argv, c.plain);
    const Compression how = c.argv[0] == "zstd" ? Compression::zstd() : Compression::xz();
    auto out = manifest::decompress(how, packed, c.limit);
    if (!out) {
      ADD_FAILURE() << out.error().message();
      continue;
    }
    EXPECT_EQ(*out, c.plain);
    // The limit still holds to the byte.
    EXPECT_EQ(error_of(how, packed, c.plain.size() - 1).substr(0, 21), "decompression failed:");
  }
  // The history a frame declares beyond its limit costs nothing: the output
  // is all the history there is.
  const Bytes long_window = tool_output({"zstd", "--long=27", "-q", "-c"}, chunk);
  EXPECT_EQ(with_memory_bound(16 * mib, [&] { return error_of(Compression::zstd(), long_window, mib); }), "(ok)");
  EXPECT_EQ(with_memory_bound(16 * mib, [&] { return error_of(Compression::zstd(), long_window, mib - 1); }),
            "decompression failed: Destination buffer is too small");
}

// A frame that states its size decodes into one buffer of that size: no
// history buffer beside it and no output grown by doubling. A frame that
// states none, with a history longer than the limit (a chunk of `zstd
// --long=31`), decodes into its limit.
TEST(Decompress, StatedSizesAndLongHistoriesCostOnlyTheOutput) {
  const std::uint64_t mib = 1 << 20;
  test_support::TempDir dir;
  const Bytes plain = pattern(24 * mib);
  {
    std::ofstream(dir / "plain", std::ios::binary)
        .write(reinterpret_cast<const char*>(plain.data()), static_cast<std::streamsize>(plain.size()));
  }
  // From a file the tool states the size: a 24 MiB window over 24 MiB.
  const Bytes stated = tool_output({"zstd", "--long=27", "-q", "-c", (dir / "plain").string()}, {});
  ASSERT_EQ(ZSTD_getFrameContentSize(stated.data(), stated.size()), plain.size());
  for (const std::uint64_t limit : {std::uint64_t{plain.size()}, std::uint64_t{1} << 40}) {
    SCOPED_TRACE(limit);
    EXPECT_EQ(with_memory_bound(36 * mib,
                                [&] {
                                  auto out = manifest::decompress(Compression::zstd(), stated, limit);
                                  if (!out) return out.error().message();
                                  if (*out != plain) return std::string("(wrong output)");
                                  return out->capacity() == plain.size() ? std::string("(ok)")
                                                                         : std::string("(output grown past its size)");
                                }),
              "(ok)");
  }
  EXPECT_EQ(error_of(Compression::zstd(), stated, plain.size() - 1),
            "decompression failed: Destination buffer is too small");

  const Bytes chunk = pattern(mib);
  const Bytes long31 = tool_output({"zstd", "--long=31", "-q", "-c"}, chunk);
  const struct {
    std::uint64_t limit;
    std::string error;
  } cases[] = {
      {8 * mib, "(ok)"},
      {mib, "(ok)"},
      {mib - 1, "decompression failed: Destination buffer is too small"},
      // Past the longest history accepted, the window still decides.
      {std::uint64_t{1} << 40, "decompression failed: Frame requires too much memory for decoding"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.limit);
    EXPECT_EQ(with_memory_bound(16 * mib, [&] { return error_of(Compression::zstd(), long31, c.limit); }), c.error);
  }
}

TEST(Decompress, BrokenStreamsAndUnknownCodes) {
  const Bytes plain = pattern(200000);
  Bytes z = zstd_of(plain), x = xz_of(plain);
  Bytes z_cut(z.begin(), z.begin() + static_cast<long>(z.size() / 2));
  Bytes x_cut(x.begin(), x.begin() + static_cast<long>(x.size() / 2));
  EXPECT_EQ(error_of(Compression::zstd(), z_cut, plain.size()), "decompression failed: Src size is incorrect");
  EXPECT_EQ(error_of(Compression::xz(), x_cut, plain.size()), "decompression failed: Unexpected end of input");
  EXPECT_EQ(error_of(Compression::xz(), pattern(64), 100), "decompression failed: File format not recognized");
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
