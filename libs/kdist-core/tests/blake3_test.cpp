/*
 * Checks the hasher against the b3sum command, which must be installed, and against one fixed
 * digest for empty input. Inputs are generated, hashed in process and by b3sum, and compared as
 * hex text. The modes covered are plain, keyed, derived key and extended output, with a large file
 * fed in many updates at the end.
 */
#include "kdist-core/blake3.hpp"

#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "test-support/bytes.hpp"
#include "test-support/command.hpp"
#include "test-support/temp_env.hpp"

namespace {

using kdist_core::Blake3;
using kdist_core::Digest;

using test_support::hex;

// The official test input: byte i is i mod 251.
std::string official_input(std::size_t len) {
  std::string s(len, '\0');
  for (std::size_t i = 0; i < len; ++i) s[i] = static_cast<char>(i % 251);
  return s;
}

// Passes the input on stdin and returns the first output line without its newline. A failed run is
// recorded but does not stop the caller.
std::string b3sum(const std::vector<std::string>& flags, const std::string& input) {
  std::vector<std::string> argv{"b3sum", "--no-names"};
  argv.insert(argv.end(), flags.begin(), flags.end());
  auto r = test_support::run_command(argv, input);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  return r.out.substr(0, r.out.find('\n'));
}

// The text has to be exactly 32 characters, as the copy takes its length from the text and not
// from the array.
const std::array<std::uint8_t, 32> kKey = [] {
  std::array<std::uint8_t, 32> k{};
  const std::string text = "whats the Elephant's name? Bob!!";
  std::copy(text.begin(), text.end(), k.begin());
  return k;
}();

TEST(Blake3, EmptyInput) {
  EXPECT_EQ(hex(Blake3().finalize()), "af1349b9f5f9a1a6a0404dea36dcc9499bcb25c9adc112b7cc9a93cae41f3262");
}

TEST(Blake3, OfficialLengthsAgreeWithB3sumInAllModes) {
  // Most lengths sit on or just past a multiple of 1024, BLAKE3's chunk size, where the shape of
  // the tree changes.
  const std::size_t lengths[] = {0,    1,    1023, 1024, 1025, 2048, 2049, 3072, 3073,  4096,  4097,
                                 5120, 5121, 6144, 6145, 7168, 7169, 8192, 8193, 16384, 31744, 102400};
  const std::string key_text(kKey.begin(), kKey.end());
  const std::string context = "BLAKE3 2019-12-27 16:29:52 test vectors context";
  for (std::size_t len : lengths) {
    SCOPED_TRACE(len);
    const std::string input = official_input(len);
    EXPECT_EQ(hex(Blake3().update(input).finalize()), b3sum({}, input));
    // b3sum reads the key from stdin, so the keyed input goes through a file.
    test_support::TempDir dir;
    std::ofstream(dir / "in", std::ios::binary) << input;
    auto keyed = test_support::run_command({"b3sum", "--no-names", "--keyed", (dir / "in").string()}, key_text);
    ASSERT_EQ(keyed.exit_code, 0) << keyed.err;
    // This output comes straight from the command and still ends in a newline, unlike what b3sum()
    // returns.
    EXPECT_EQ(hex(Blake3::keyed(kKey).update(input).finalize()) + "\n", keyed.out);
    EXPECT_EQ(hex(Blake3::derive_key(context).update(input).finalize()), b3sum({"--derive-key", context}, input));
    // Extended output, as b3sum --length prints it.
    std::vector<std::uint8_t> xof(131);
    Blake3().update(input).finalize_into(xof);
    EXPECT_EQ(hex(xof), b3sum({"--length", "131"}, input));
  }
}

TEST(Blake3, OneGibibyteFileAgreesWithB3sum) {
  test_support::TempDir dir;
  const auto path = dir / "big.bin";
  Blake3 hasher;
  {
    // Mebibyte i holds (i * 7 + j) % 253 at offset j: a window into one
    // repeating run of 0..252, so no byte is made more than once.
    constexpr std::size_t block = 1 << 20;
    // The extra 253 bytes leave room for the largest window offset, 252. Mebibyte 37 starts at 259
    // % 253 = 6.
    std::string run(block + 253, '\0');
    for (std::size_t k = 0; k < run.size(); ++k) run[k] = static_cast<char>(k % 253);
    std::ofstream out(path, std::ios::binary);
    for (std::uint32_t i = 0; i < 1024; ++i) {
      const std::string_view window(run.data() + (i * 7) % 253, block);
      out.write(window.data(), static_cast<std::streamsize>(window.size()));
      hasher.update(window);
    }
  }
  // The stream was closed at the end of the block above, so b3sum finds the whole file on disk.
  auto r = test_support::run_command({"b3sum", "--no-names", path.string()});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(hex(hasher.finalize()) + "\n", r.out);
}

}  // namespace
