// The names the launcher shows: every character the Unicode data calls a
// control, a format character or a separator, everything default-ignorable
// and the blanks that draw nothing are escaped; the rest passes unchanged.
#include "ipc/shown_name.hpp"

#include <cstring>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unicode/uchar.h>
#include <unicode/uversion.h>

#include "ipc/hidden_characters.hpp"

namespace {

using orvane::ipc::shown_name;

std::string utf8(char32_t c) {
  std::string s;
  if (c < 0x80) {
    s.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    s.push_back(static_cast<char>(0xC0 | (c >> 6)));
    s.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    s.push_back(static_cast<char>(0xE0 | (c >> 12)));
    s.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    s.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    s.push_back(static_cast<char>(0xF0 | (c >> 18)));
    s.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    s.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    s.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
  return s;
}

// What ICU's character data says must be hidden.
bool hidden_by_unicode(UChar32 c) {
  switch (u_charType(c)) {
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR: return true;
    default: break;
  }
  return u_hasBinaryProperty(c, UCHAR_DEFAULT_IGNORABLE_CODE_POINT) || c == 0x2800 || c == 0x1D159;
}

TEST(ShownName, EscapesEveryCharacterTheUnicodeDataHides) {
  UVersionInfo table{};
  u_versionFromString(table, std::string(orvane::ipc::hidden_characters_unicode_version()).c_str());
  std::size_t compared = 0, escaped = 0;
  for (UChar32 c = 0; c <= 0x10FFFF; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;  // no UTF-8 carries them
    // Characters of a newer Unicode than the table's are the next table's.
    UVersionInfo age{};
    u_charAge(c, age);
    if (std::memcmp(age, table, sizeof age) > 0) continue;
    ++compared;
    const bool hidden = hidden_by_unicode(c);
    const std::string in = utf8(static_cast<char32_t>(c));
    const std::string out = shown_name(in);
    if (hidden) {
      ++escaped;
      ASSERT_EQ(out, fmt::format("[U+{:04X}]", static_cast<std::uint32_t>(c))) << "U+" << std::hex << c;
    } else {
      ASSERT_EQ(out, in) << "U+" << std::hex << c;
    }
  }
  EXPECT_GT(compared, 1'000'000u);
  EXPECT_GT(escaped, 4'000u);
}

TEST(ShownName, NamesPaddedOrTurnedAround) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"a\xF0\x9B\xB2\xA0"
       "b",
       "a[U+1BCA0]b"},  // shorthand format letter overlap
      {"a\xF0\x93\x90\xB0"
       "b",
       "a[U+13430]b"},  // hieroglyph vertical joiner
      {"a\xF0\x93\x90\xBF"
       "b",
       "a[U+1343F]b"},  // hieroglyph end walled enclosure
      {"Unity\xE2\xA0\x80"
       "Editor",
       "Unity[U+2800]Editor"},  // braille blank
      {"tool\xE2\x80\xAE"
       "exe.gpj",
       "tool[U+202E]exe.gpj"},       // right-to-left override
      {"\xE3\x85\xA4", "[U+3164]"},  // Hangul filler
      {"a\xF3\xA0\x80\x81"
       "b",
       "a[U+E0001]b"},  // language tag
      {"Unity Editor", "Unity Editor"},
      {"Éditeur 編集", "Éditeur 編集"},
      {"bad \xFF byte", "bad \xEF\xBF\xBD byte"},
  };
  for (const auto& c : cases) EXPECT_EQ(shown_name(c.in), c.out) << c.in;
}

}  // namespace
