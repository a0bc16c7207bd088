/*
 * Checks reading and writing of RFC 3339 times, first by direct calls and then through a record
 * whose two fields use different offset styles. Texts with different offsets must give the same
 * instant, and output is in UTC.
 */
#include <gtest/gtest.h>

#include "records/records.hpp"

namespace {

struct Stamp {
  records::Instant at{};
  records::Instant colon{};
};

}  // namespace

// The first field uses the default codec and writes Z; the second names its own codec and writes
// +00:00.
template <>
struct records::Codec<Stamp> : records::Record<Stamp> {
  static constexpr std::string_view name = "Stamp";
  static constexpr auto fields =
      std::tuple(field<&Stamp::at>("at"), field<&Stamp::colon>("colon").with<Rfc3339<OffsetStyle::Colon>>());
};

namespace {

TEST(Instant, OffsetsAndFractionsReadToOneInstant) {
  auto z = records::parse_rfc3339("2024-03-01T10:00:00Z");
  auto plus = records::parse_rfc3339("2024-03-01T10:00:00+00:00");
  // 12:30 at +02:30 is 10:00 UTC, and a zero fraction changes nothing.
  auto shifted = records::parse_rfc3339("2024-03-01T12:30:00.000+02:30");
  ASSERT_TRUE(z && plus && shifted);
  EXPECT_EQ(*z, *plus);
  EXPECT_EQ(*z, *shifted);
  auto frac = records::parse_rfc3339("2024-03-01T10:00:00.5Z");
  ASSERT_TRUE(frac);
  EXPECT_EQ(records::format_rfc3339(*frac), "2024-03-01T10:00:00.500Z");
  EXPECT_EQ(records::format_rfc3339(*z, records::OffsetStyle::Colon), "2024-03-01T10:00:00+00:00");

  // 2023 isn't a leap year, so February 29 is out of range. The last two rows are well-formed
  // dates beyond the range that is accepted.
  const std::pair<const char*, const char*> bad[] = {
      {"2024-03-01", "premature end of input"},          {"2024-03-01X10:00:00Z", "input contains invalid characters"},
      {"2024-13-01T10:00:00Z", "input is out of range"}, {"2023-02-29T10:00:00Z", "input is out of range"},
      {"2024-03-01T10:00:00Zx", "trailing input"},       {"9999-12-31T23:59:59Z", "input is out of range"},
      {"1000-01-01T00:00:00Z", "input is out of range"},
  };
  for (const auto& [text, why] : bad) {
    auto t = records::parse_rfc3339(text);
    ASSERT_FALSE(t.has_value()) << text;
    EXPECT_EQ(t.error(), why) << text;
  }
}

TEST(Instant, RecordFieldsKeepTheirOffsetStyle) {
  auto s = records::from_text<Stamp>(R"({"at":"2024-03-01T10:00:00+01:00","colon":"2024-03-01T10:00:00Z"})");
  ASSERT_TRUE(s.has_value()) << s.error().message();
  EXPECT_EQ(*records::to_text(*s), R"({"at":"2024-03-01T09:00:00Z","colon":"2024-03-01T10:00:00+00:00"})");
  // Column 17 is the closing quote of the refused string.
  EXPECT_EQ(records::from_text<Stamp>(R"({"at":"yesterday"})").error().message(),
            "input contains invalid characters at line 1 column 17");
}

}  // namespace
