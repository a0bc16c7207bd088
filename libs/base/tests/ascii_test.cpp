#include "base/ascii.hpp"

#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace {

TEST(Ascii, TrimTakesOnlyTheGivenBlanksFromEachEnd) {
  struct Case {
    std::string_view text, blanks, start, end, both;
  };
  const Case cases[] = {
      {"", base::ascii_whitespace, "", "", ""},
      {" \t\n\v\f\r", base::ascii_whitespace, "", "", ""},
      {" a b ", base::ascii_whitespace, "a b ", " a b", "a b"},
      {"\va\f", " \t\r\n", "\va\f", "\va\f", "\va\f"},  // a narrower set leaves the rest
      {"\xC2\xA0x\xC2\xA0", base::ascii_whitespace, "\xC2\xA0x\xC2\xA0", "\xC2\xA0x\xC2\xA0",
       "\xC2\xA0x\xC2\xA0"},  // no-break space is not ASCII
      {"--x-", "-", "x-", "--x", "x"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(base::trim_start(c.text, c.blanks), c.start) << c.text;
    EXPECT_EQ(base::trim_end(c.text, c.blanks), c.end) << c.text;
    EXPECT_EQ(base::trim(c.text, c.blanks), c.both) << c.text;
  }
}

TEST(Ascii, CaseFoldsAsciiLettersOnly) {
  EXPECT_EQ(base::to_lower("Tolmek-ZIP@[]_`{"), "tolmek-zip@[]_`{");
  EXPECT_EQ(base::to_lower(std::string("\xC3\x89T\xC3\xA9")), "\xC3\x89t\xC3\xA9");  // É stays: not ASCII

  struct Case {
    std::string_view a, b;
    bool equal;
  };
  const Case cases[] = {
      {"", "", true},       {"Content-Length", "content-length", true},
      {"ZIP", "zip", true}, {"zip", "zips", false},
      {"@", "`", false},  // 0x40 and 0x60 differ by the case bit but are not letters
      {"[", "{", false},    {"\xC3\x89", "\xC3\xA9", false},  // É and é: ASCII folding only
  };
  for (const auto& c : cases) {
    EXPECT_EQ(base::iequals(c.a, c.b), c.equal) << c.a << " / " << c.b;
    EXPECT_EQ(base::iequals(c.b, c.a), c.equal) << c.b << " / " << c.a;
  }
  EXPECT_TRUE(base::istarts_with("ORVANE_API__URL", "orvane_"));
  EXPECT_FALSE(base::istarts_with("ORV", "orvane_"));
}

}  // namespace
