#include "records/utf8.hpp"

#include <string>
#include <utility>

#include <gtest/gtest.h>

namespace {

TEST(Utf8, StrictValidation) {
  struct Case {
    std::string bytes;
    bool ok;
  };
  const Case cases[] = {
      {"", true},
      {"plain", true},
      {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", true},  // é € 😀
      {"\xF4\x8F\xBF\xBF", true},                      // U+10FFFF
      {"\xC0\x80", false},                             // overlong
      {"\xE0\x9F\xBF", false},                         // overlong
      {"\xED\xA0\x80", false},                         // surrogate
      {"\xF4\x90\x80\x80", false},                     // past U+10FFFF
      {"\xE2\x82", false},                             // cut short
      {"\x80", false},                                 // lone continuation
  };
  for (const auto& c : cases) EXPECT_EQ(records::valid_utf8(c.bytes), c.ok) << testing::PrintToString(c.bytes);
}

TEST(Utf8, LossyReplacesEachMaximalBadSubsequenceOnce) {
  EXPECT_EQ(records::utf8_lossy("a\xC3\xA9"), "a\xC3\xA9");
  EXPECT_EQ(records::utf8_lossy("a\xE2\x82z"), "a\xEF\xBF\xBDz");
  EXPECT_EQ(records::utf8_lossy("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_EQ(records::utf8_lossy("\xF0\x9F\x98"), "\xEF\xBF\xBD");
}

TEST(Utf8, TrimsUnicodeWhiteSpace) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {" \t\n\v\f\r", ""},
      {"\xC2\xA0\xE2\x80\x83"
       "a b\xE3\x80\x80\xC2\x85",
       "a b"},                                         // NBSP, em space, ideographic space, NEL
      {"\xE2\x80\xA8\xE2\x80\xA9x\xE1\x9A\x80", "x"},  // line and paragraph separators, ogham
      {"\xE2\x80\x8Bx", "\xE2\x80\x8Bx"},              // zero-width space is not white space
      {" \xC2 ", "\xC2"},                              // a malformed byte is kept
      {"\xE0\x80\xA0x", "\xE0\x80\xA0x"},              // nor is an overlong NBSP white space
      {" \xC3\xA9t\xC3\xA9 ", "\xC3\xA9t\xC3\xA9"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(records::trim_white_space(in), out) << testing::PrintToString(in);
}

}  // namespace
