/*
 * Pins down which texts base::parse_unsigned accepts and that the limit on the value comes from
 * the integer type asked for. The first test runs one table through both Plus modes, so each row
 * shows whether the mode changes the result; the second parses the largest value of a type and the
 * one after it.
 */
#include "base/number.hpp"

#include <cstdint>
#include <optional>
#include <string_view>

#include <gtest/gtest.h>

namespace {

using base::Plus;

TEST(ParseUnsigned, DigitsWithAtMostOneLeadingPlus) {
  struct Case {
    std::string_view text;
    std::optional<std::uint64_t> digits_only, plus_allowed;
  };
  // The two columns differ only for one '+' followed by digits. 18446744073709551615 is the
  // largest 64-bit value, so the same text ending in 6 must give nullopt and not wrap to 0.
  const Case cases[] = {
      {"0", 0, 0},
      {"007", 7, 7},
      {"18446744073709551615", UINT64_MAX, UINT64_MAX},
      {"+5", std::nullopt, 5},
      {"+0", std::nullopt, 0},
      {"", std::nullopt, std::nullopt},
      {"+", std::nullopt, std::nullopt},
      {"++5", std::nullopt, std::nullopt},
      {"-5", std::nullopt, std::nullopt},
      {"-0", std::nullopt, std::nullopt},
      {" 5", std::nullopt, std::nullopt},
      {"5 ", std::nullopt, std::nullopt},
      {"5\n", std::nullopt, std::nullopt},
      {"1_000", std::nullopt, std::nullopt},
      {"0x10", std::nullopt, std::nullopt},
      {"\xEF\xBC\x95", std::nullopt, std::nullopt},  // fullwidth 5
      {"18446744073709551616", std::nullopt, std::nullopt},
      {"99999999999999999999", std::nullopt, std::nullopt},
      {"+18446744073709551616", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(base::parse_unsigned<std::uint64_t>(c.text, Plus::refused), c.digits_only) << c.text;
    EXPECT_EQ(base::parse_unsigned<std::uint64_t>(c.text, Plus::allowed), c.plus_allowed) << c.text;
  }
}

TEST(ParseUnsigned, RangeIsTheTargetType) {
  EXPECT_EQ(base::parse_unsigned<std::uint16_t>("65535", Plus::refused), 65535);
  EXPECT_EQ(base::parse_unsigned<std::uint16_t>("65536", Plus::refused), std::nullopt);
  // Leading zeros do not count against the range: ten characters, yet the value still fits in 16
  // bits.
  EXPECT_EQ(base::parse_unsigned<std::uint16_t>("0000065535", Plus::refused), 65535);
  EXPECT_EQ(base::parse_unsigned<std::uint8_t>("255", Plus::refused), 255);
  EXPECT_EQ(base::parse_unsigned<std::uint8_t>("256", Plus::refused), std::nullopt);
  EXPECT_EQ(base::parse_unsigned<std::uint32_t>("4294967295", Plus::allowed), UINT32_MAX);
  EXPECT_EQ(base::parse_unsigned<std::uint32_t>("4294967296", Plus::allowed), std::nullopt);
}

}  // namespace
