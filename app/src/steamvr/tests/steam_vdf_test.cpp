/*
 * Runs the binary VDF reader and writer on literal byte strings. Input that parses must be written
 * back unchanged, malformed input must give no value, and nesting is accepted only up to
 * max_vdf_depth. The last test treats a parsed map as an ordered list of entries and follows one
 * map through lookups, replacements and appends, so its later checks depend on the earlier edits.
 * Literals that hold zero bytes carry the s suffix, without which the string would end at the
 * first zero.
 */
#include <gtest/gtest.h>

#include "steamvr/shortcut/vdf.hpp"

namespace {

using orvane::steamvr::shortcut::VdfMap;
using orvane::steamvr::shortcut::VdfRaw;
using orvane::steamvr::shortcut::VdfValue;
using orvane::steamvr::shortcut::find;
using orvane::steamvr::shortcut::max_vdf_depth;
using orvane::steamvr::shortcut::parse_vdf;
using orvane::steamvr::shortcut::set;
using orvane::steamvr::shortcut::set_if_missing;
using orvane::steamvr::shortcut::text_of;
using orvane::steamvr::shortcut::write_vdf;
using namespace std::string_literals;

TEST(BinaryVdf, AcceptedInputsWriteBackByteForByte) {
  struct Case {
    std::string name, bytes;
  };
  // Some literals are split after a hex escape because the escape takes in every hex digit that
  // follows: written in one piece, \x01AppName would start with the escape \x01A.
  const Case accepted[] = {
      {"empty root", "\x08"s},
      {"empty nested map", "\x00shortcuts\x00\x08\x08"s},
      {"string, int32 and the opaque types",
       "\x01"
       "AppName\x00TOLMEK\x00"
       "\x02"
       "appid\x00\x01\x02\x03\x84"
       "\x03"
       "f\x00\xAA\xBB\xCC\xDD"
       "\x04"
       "c\x00\x01\x00\x00\x00"
       "\x06"
       "p\x00\x02\x00\x00\x00"
       "\x07"
       "u\x00\x01\x02\x03\x04\x05\x06\x07\x08"
       "\x0A"
       "i\x00\x08\x07\x06\x05\x04\x03\x02\x01"
       "\x08"s},
      {"duplicates and case variants",
       "\x01k\x00"
       "a\x00"
       "\x01K\x00"
       "b\x00"
       "\x01k\x00"
       "c\x00"
       "\x08"s},
      {"bytes that are not UTF-8", "\x01\xFF\xFEkey\x00\xC3\x28value\x00\x08"s},
      {"empty key and empty text", "\x01\x00\x00\x08"s},
  };
  for (const auto& c : accepted) {
    auto map = parse_vdf(c.bytes);
    ASSERT_TRUE(map) << c.name;
    EXPECT_EQ(write_vdf(*map), c.bytes) << c.name;
  }

  const auto typed = parse_vdf(accepted[2].bytes).value();
  EXPECT_EQ(std::get<std::string>(typed[0].value), "TOLMEK");
  // The four bytes are read lowest first: 01 02 03 84 becomes 0x84030201, which is -2080177663 as
  // a signed value.
  EXPECT_EQ(std::get<std::int32_t>(typed[1].value), static_cast<std::int32_t>(0x84030201u));
  // A raw value keeps its type byte and its bytes in file order, without reading them as a number.
  EXPECT_EQ(std::get<VdfRaw>(typed[2].value), (VdfRaw{3, "\xAA\xBB\xCC\xDD"}));
  EXPECT_EQ(std::get<VdfRaw>(typed[6].value).kind, 10);
  EXPECT_EQ(std::get<VdfMap>(parse_vdf(accepted[1].bytes).value()[0].value).size(), 0u);
}

TEST(BinaryVdf, Rejections) {
  // The rows for types 5, 9, 11 and 255 have a terminated key, four value bytes and an end byte,
  // so nothing but the type byte is there to reject.
  const std::pair<std::string, std::string> rejected[] = {
      {"empty input", ""},
      {"trailing byte", "\x08\x00"s},
      {"string without terminator", "\x01k\x00value"s},
      {"string with nothing after the key", "\x01k\x00"s},
      {"key without terminator", "\x01key"s},
      {"type byte last", "\x01"s},
      {"short int32", "\x02k\x00\x01\x02\x03"s},
      {"short eight-byte value", "\x07k\x00\x01\x02\x03\x04\x05\x06\x07"s},
      {"map without end byte", "\x00m\x00\x01k\x00v\x00"s},
      {"root without end byte", "\x01k\x00v\x00"s},
      {"type 5", "\x05k\x00\x01\x02\x03\x04\x08"s},
      {"type 9", "\x09k\x00\x01\x02\x03\x04\x08"s},
      {"type 11", "\x0Bk\x00\x01\x02\x03\x04\x08"s},
      {"type 255", "\xFFk\x00\x01\x02\x03\x04\x08"s},
  };
  for (const auto& [name, bytes] : rejected) EXPECT_FALSE(parse_vdf(bytes)) << name;
}

TEST(BinaryVdf, NestingDepthIsBounded) {
  // The root counts as one level: depth 3 gives two map headers and three end bytes.
  auto nested = [](std::size_t depth) {
    std::string s;
    for (std::size_t i = 1; i < depth; ++i) s += "\x00m\x00"s;
    return s + std::string(depth, '\x08');
  };
  EXPECT_TRUE(parse_vdf(nested(max_vdf_depth)));
  EXPECT_FALSE(parse_vdf(nested(max_vdf_depth + 1)));
  EXPECT_FALSE(parse_vdf(nested(100000)));
}

TEST(BinaryVdf, LookupsFoldAsciiCaseOnly) {
  VdfMap map = parse_vdf(
                   "\x01"
                   "appname\x00old\x00"
                   "\x01"
                   "AppName\x00second\x00"
                   "\x01\xC3\x89x\x00"
                   "e\x00"
                   "\x08"s)
                   .value();
  // Two keys match here, and the first one in file order wins.
  ASSERT_NE(find(map, "APPNAME"), nullptr);
  EXPECT_EQ(std::get<std::string>(find(map, "APPNAME")->value), "old");
  // C3 89 and C3 A9 are É and é in UTF-8, so the keys still differ once x and X are folded
  // together.
  EXPECT_EQ(find(map, "\xC3\xA9X"), nullptr);  // only A-Z and a-z fold

  set(map, "AppName", std::string("TOLMEK"));
  // Replacing a value also takes over the caller's spelling of the key; the second match stays as
  // it was.
  EXPECT_EQ(map[0].key, "AppName");
  EXPECT_EQ(std::get<std::string>(map[0].value), "TOLMEK");
  EXPECT_EQ(std::get<std::string>(map[1].value), "second");

  set_if_missing(map, "APPNAME", std::int32_t{1});
  EXPECT_EQ(std::get<std::string>(map[0].value), "TOLMEK");
  set_if_missing(map, "tags", VdfMap{});
  set(map, "OpenVR", std::int32_t{1});
  // Three parsed entries plus the two new keys, which go to the end in the order they were set.
  ASSERT_EQ(map.size(), 5u);
  EXPECT_EQ(map[3].key, "tags");
  EXPECT_EQ(map[4].key, "OpenVR");

  EXPECT_EQ(text_of(map[0].value), "TOLMEK");
  // C3 opens a two-byte sequence that 28 cannot finish. The parser keeps such bytes, but they do
  // not count as text.
  EXPECT_FALSE(text_of(VdfValue(std::string("\xC3\x28"))));
  EXPECT_FALSE(text_of(map[4].value));
}

}  // namespace
