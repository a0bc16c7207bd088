/*
 * Checks Base64 encoding and decoding in the four pairings of alphabet and padding, and decoding
 * with whitespace skipped. Two tests walk tables of cases; refusals are compared by message text,
 * which covers the kind of fault together with the byte and offset it names. The others cover
 * whitespace placement and round trips over all byte values.
 */
#include "base/base64.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace {

using Bytes = std::vector<std::uint8_t>;
using base::Base64Alphabet;
using base::Base64Form;
using base::Base64Padding;

// Together with the two constants from the header, this and the next one complete the four
// pairings.
constexpr Base64Form url_padded{Base64Alphabet::url_safe, Base64Padding::padded};
constexpr Base64Form standard_unpadded{Base64Alphabet::standard, Base64Padding::unpadded};
constexpr Base64Form standard_wrapped{Base64Alphabet::standard, Base64Padding::padded, true};

// Copies through the view's iterators, so zero bytes are kept and chars past 0x7F become the same
// byte value, unsigned.
Bytes bytes_of(std::string_view s) { return Bytes(s.begin(), s.end()); }

TEST(Base64, EncodesEachFormAndDecodesItBack) {
  struct Case {
    std::string_view bytes;
    Base64Form form;
    std::string_view text;
  };
  // Lengths 0 to 4 reach each size the last group can have. FB FF splits into digits 62, 63 and
  // 60, so it shows both symbols in which the alphabets differ; FB EF BE is digit 62 four times.
  const Case cases[] = {
      {"", base::base64_standard, ""},
      {"f", base::base64_standard, "Zg=="},
      {"fo", base::base64_standard, "Zm8="},
      {"foo", base::base64_standard, "Zm9v"},
      {"foob", standard_unpadded, "Zm9vYg"},
      {"\xFB\xFF", base::base64_standard, "+/8="},
      {"\xFB\xFF", base::base64url_unpadded, "-_8"},
      {"\xFB\xFF", url_padded, "-_8="},
      {"\xFB\xEF\xBE", base::base64url_unpadded, "----"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(base::encode_base64(c.bytes, c.form), c.text) << c.text;
    const auto back = base::decode_base64(c.text, c.form);
    // A failed ASSERT leaves the test, so the next line never dereferences a missing result. The
    // streamed message, and with it error(), is evaluated only on failure.
    ASSERT_TRUE(back) << c.text << ": " << back.error().message();
    EXPECT_EQ(*back, bytes_of(c.bytes)) << c.text;
  }
}

TEST(Base64, DecodingRefusesEverythingButTheOneText) {
  struct Case {
    std::string_view text;
    Base64Form form;
    std::string_view why;
  };
  // Some texts break two rules, and the expected message fixes which check wins. "A===" loses two
  // "=", and the one left at offset 1 is met before the length is looked at. "Zg== " ends in a
  // space, so no "=" is taken off, and the one at offset 2 is met before the space.
  const Case cases[] = {
      // Unpadded: any "=" is padding out of place.
      {"AA==", base::base64url_unpadded, "Invalid padding"},
      {"AB+A", base::base64url_unpadded, "Invalid symbol 43, offset 2."},
      {"AB_A", base::base64_standard, "Invalid symbol 95, offset 2."},
      {"AAAAA", base::base64url_unpadded, "Invalid input length: 5."},
      {"AB", base::base64url_unpadded, "Invalid last symbol 66, offset 1."},  // bits past the last byte
      {"AAB", base::base64url_unpadded, "Invalid last symbol 66, offset 2."},
      {"A\nAA", base::base64url_unpadded, "Invalid symbol 10, offset 1."},
      // Padded: exactly the "=" the last group lacks, and only at the end.
      {"Zg", base::base64_standard, "Invalid padding"},
      {"Zg=", base::base64_standard, "Invalid padding"},
      {"Zm8", base::base64_standard, "Invalid padding"},
      {"Zm9v=", base::base64_standard, "Invalid padding"},
      {"Zg===", base::base64_standard, "Invalid padding"},
      {"Zg==Zg==", base::base64_standard, "Invalid padding"},
      {"A===", base::base64_standard, "Invalid padding"},
      {"Zh==", base::base64_standard, "Invalid last symbol 104, offset 1."},
      {"Zm9=", base::base64_standard, "Invalid last symbol 57, offset 2."},
      {" Zg==", base::base64_standard, "Invalid symbol 32, offset 0."},
      {"Zg== ", base::base64_standard, "Invalid padding"},  // "=" not at the end
  };
  for (const auto& c : cases) {
    const auto r = base::decode_base64(c.text, c.form);
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error().message(), c.why) << c.text;
  }
}

TEST(Base64, SkippedWhitespaceMayFallAnywhere) {
  // Whitespace goes before the padding is counted, so the two "=" may stand apart; this is read as
  // "Zm9vYg==".
  EXPECT_EQ(base::decode_base64(" Zm9v\r\nYg\t=\n= ", standard_wrapped), bytes_of("foob"));
  // Nothing remains after skipping, and an empty text decodes to no bytes rather than to a fault.
  EXPECT_EQ(base::decode_base64("\n", standard_wrapped), Bytes{});
  EXPECT_FALSE(base::decode_base64("Zm9v\vYg==", standard_wrapped));  // only space, tab, CR and LF
  // Becomes "Zg===", one "=" more than the last group lacks.
  EXPECT_FALSE(base::decode_base64("Zg = = =", standard_wrapped));
}

TEST(Base64, EveryByteValueRoundTrips) {
  Bytes all(256);
  for (int i = 0; i < 256; ++i) all[i] = static_cast<std::uint8_t>(i);
  for (const Base64Form form : {base::base64_standard, base::base64url_unpadded}) {
    // Dropping 0 to 3 bytes leaves 256, 255, 254 and 253, so the last group holds one, three, two
    // and one byte. It also moves each remaining value to another place within its group of three.
    for (std::size_t n = 0; n <= 3; ++n) {
      const Bytes piece(all.begin() + static_cast<std::ptrdiff_t>(n), all.end());
      EXPECT_EQ(base::decode_base64(base::encode_base64(piece, form), form), piece);
    }
  }
}

}  // namespace
