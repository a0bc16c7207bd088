/*
 * Pins down how the JSON reader treats text: the exact message and position of each syntax fault,
 * the values built from valid input, the nesting limit and the looser checks on skipped values.
 * Text goes in either through records::parse, which builds a whole Value, or through a Reader
 * handed to a small codec, which skips keys the record does not name. The two routes report some
 * faults differently, so they have separate case tables. Messages are compared in full, so any
 * change of wording or column shows up here.
 */
#include <string>

#include <gtest/gtest.h>

#include "records/records.hpp"

namespace {

struct Probe {
  std::string id;
};
// The codec passes itself as the second argument of Record, so it works without specializing
// records::Codec and stays local to this file. The caller then names it directly, as in
// ProbeCodec::read.
struct ProbeCodec : records::Record<Probe, ProbeCodec> {
  static constexpr std::string_view name = "Probe";
  static constexpr auto fields = std::tuple(records::field<&Probe::id>("id"));
};

struct Counter {
  int n = 0;
};
// Its single key is optional, so a failure in the skipping test comes from the skipped value and
// not from a missing field.
struct CounterCodec : records::Record<Counter, CounterCodec> {
  static constexpr std::string_view name = "Counter";
  static constexpr auto fields = std::tuple(records::field<&Counter::n>("n").optional());
};

struct SyntaxCase {
  std::string text;
  std::string message;
};

// Faults of the text itself, with the position where each is noticed.
TEST(Syntax, FaultsCarryTheirPositions) {
  // Lines count from 1 and columns count bytes. At the end of input the column is the number of
  // bytes taken on that line, hence 0 for empty text. Bad UTF-8 is noticed only at the closing
  // quote: with one quote and three bad bytes before it, that is column 5. A control character is
  // reported at its own column.
  const SyntaxCase cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"   ", "EOF while parsing a value at line 1 column 3"},
      {"{} x", "trailing characters at line 1 column 4"},
      {"{\"a\":1}\n}", "trailing characters at line 2 column 1"},
      {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
      {"\n\n  x", "expected value at line 3 column 3"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"{\"a\":1,}", "trailing comma at line 1 column 8"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"[tru]", "expected ident at line 1 column 5"},
      {"[nul", "EOF while parsing a value at line 1 column 4"},
      {"[", "EOF while parsing a list at line 1 column 1"},
      {"[1", "EOF while parsing a list at line 1 column 2"},
      {"{", "EOF while parsing an object at line 1 column 1"},
      {"{\"a\":", "EOF while parsing a value at line 1 column 5"},
      {"\"abc", "EOF while parsing a string at line 1 column 4"},
      {"\"\\x\"", "invalid escape at line 1 column 3"},
      {"\"\\u12\"", "EOF while parsing a string at line 1 column 6"},
      {"\"\\u12x4\"", "invalid escape at line 1 column 7"},
      {"01", "invalid number at line 1 column 2"},
      {"-x", "invalid number at line 1 column 2"},
      {"-", "EOF while parsing a value at line 1 column 1"},
      {"1.", "EOF while parsing a value at line 1 column 2"},
      {"1.x", "invalid number at line 1 column 3"},
      {"1e", "EOF while parsing a value at line 1 column 2"},
      {"1e+x", "invalid number at line 1 column 4"},
      {"1e400", "number out of range at line 1 column 5"},
      {"\"\\ud800\"", "unexpected end of hex escape at line 1 column 8"},
      {"\"\\ud800\\n\"", "unexpected end of hex escape at line 1 column 9"},
      {"\"\\ud800\\u0041\"", "lone leading surrogate in hex escape at line 1 column 13"},
      {"\"\\udc00\"", "lone leading surrogate in hex escape at line 1 column 7"},
      {"\"a\x01\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"\"\xff\"", "invalid unicode code point at line 1 column 3"},
      {"\"\xed\xa0\x80\"", "invalid unicode code point at line 1 column 5"},
  };
  for (const auto& c : cases) {
    auto v = records::parse(c.text);
    // Asserted first, because error() is meaningful only when parsing failed.
    ASSERT_FALSE(v.has_value()) << c.text;
    EXPECT_EQ(v.error().message(), c.message) << c.text;
  }
}

TEST(Syntax, ValuesReadAsWritten) {
  auto v = records::parse(
      R"( {"s":"a\"\\\/\b\f\n\r\t\u00e9\ud83d\ude00","n":[0,-1,18446744073709551615,-9223372036854775808,1.5,1e2,-0,18446744073709551616,-0.0],"t":true,"f":false,"z":null} )");
  ASSERT_TRUE(v.has_value()) << v.error().message();
  const records::Value& s = *v->find("s");
  // The escaped pair joins into one code point: 0x10000 + 0x3D * 0x400 + 0x200 = 0x1F600, four
  // bytes in UTF-8.
  EXPECT_EQ(s.as_string(), "a\"\\/\b\f\n\r\t\xc3\xa9\xf0\x9f\x98\x80");
  const auto& n = v->find("n")->as_array();
  EXPECT_EQ(n[0].as_number(), records::Number::from(std::uint64_t{0}));
  EXPECT_EQ(n[1].as_number().kind, records::Number::Kind::Signed);
  // The largest unsigned 64-bit value still fits an integer; one more, at index 7, becomes
  // floating point.
  EXPECT_EQ(n[2].as_number().u, UINT64_MAX);
  EXPECT_EQ(n[3].as_number().i, INT64_MIN);
  EXPECT_EQ(n[4].as_number().f, 1.5);
  // An exponent makes the number floating point even though 1e2 is whole.
  EXPECT_EQ(n[5].as_number().kind, records::Number::Kind::Float);
  // "-0" is the integer 0, as "0" is; with a fraction it stays floating point.
  EXPECT_EQ(n[6].as_number(), records::Number::from(std::uint64_t{0}));
  EXPECT_EQ(records::describe(n[7]), "floating point `1.8446744073709552e19`");
  EXPECT_EQ(records::describe(n[8]), "floating point `-0.0`");
}

TEST(Syntax, FloatsInMessagesUseTheShortestText) {
  // Whole values keep ".0" so they do not look like integers. The switch to an exponent lies
  // between 1e15 and 1e16 at the top, and between 0.0001 and 1e-7 at the bottom.
  const std::pair<double, const char*> cases[] = {
      {1.0, "1.0"},   {0.1, "0.1"},         {1e15, "1000000000000000.0"},
      {1e16, "1e16"}, {1.5e300, "1.5e300"}, {0.0001, "0.0001"},
      {1e-7, "1e-7"}, {-2.5, "-2.5"},       {123.456, "123.456"},
  };
  for (const auto& [v, text] : cases) EXPECT_EQ(records::format_double(v), text);
}

TEST(Syntax, DepthLimitCountsBuiltLevelsOnly) {
  // Gives n opening and n closing brackets, so the text is 2n bytes long and level n opens at
  // column n.
  auto nest = [](std::size_t n) { return std::string(n, '[') + std::string(n, ']'); };
  EXPECT_TRUE(records::parse(nest(127)).has_value());
  auto deep = records::parse(nest(128));
  ASSERT_FALSE(deep.has_value());
  EXPECT_EQ(deep.error().message(), "recursion limit exceeded at line 1 column 128");
  // A caller may allow deeper documents.
  EXPECT_TRUE(records::parse(nest(128), 128).has_value());
  // The second argument is the number of levels allowed, so the refusal moves to the 129th
  // bracket.
  EXPECT_EQ(records::parse(nest(129), 128).error().message(), "recursion limit exceeded at line 1 column 129");

  // A million levels: built, refused at the 128th; skipped as an unknown key, accepted.
  std::string million = nest(1'000'000);
  auto built = records::parse(million);
  ASSERT_FALSE(built.has_value());
  EXPECT_EQ(built.error().message(), "recursion limit exceeded at line 1 column 128");

  // The first junk value is complete and the second never closes. The failure must be the missing
  // end, not the depth, which shows that skipped levels go uncounted. Using one stack frame per
  // level would risk overflow at this size.
  std::string open_end = "{\"junk\":" + million + ",\"more\":" + std::string(500'000, '[');
  records::Reader r(open_end);
  Probe p;
  EXPECT_FALSE(ProbeCodec::read(r, p));
  // reason() is the message without its position.
  EXPECT_EQ(r.error().reason(), "EOF while parsing a list");

  std::string text = "{\"junk\":" + million + ",\"id\":\"x\"}";
  records::Reader ok(text);
  // read stops after the record, so end_document is needed to check that nothing follows it.
  ASSERT_TRUE(ProbeCodec::read(ok, p) && ok.end_document()) << ok.error().message();
  EXPECT_EQ(p.id, "x");

  // Raw text is not counted either.
  auto raw = records::from_text<records::RawJson>(million);
  ASSERT_TRUE(raw.has_value());
  EXPECT_EQ(raw->text.size(), million.size());
}

// Skipped values are checked for syntax only, with the skipper's own texts.
TEST(Syntax, SkippedValuesAreCheckedForSyntax) {
  // Each value sits under a key Counter does not know. For [1,] the skipper says "expected value"
  // at the bracket, where the building parser says "trailing comma".
  const SyntaxCase cases[] = {
      {R"({"x":[1,]})", "expected value at line 1 column 9"},
      {R"({"x":{"a":1,}})", "key must be a string at line 1 column 13"},
      {R"({"x":[1 2]})", "expected `,` or `]` at line 1 column 9"},
      {R"({"x":{"a" 1}})", "expected `:` at line 1 column 11"},
      {R"({"x":[)", "EOF while parsing a list at line 1 column 6"},
      {R"({"x":01})", "invalid number at line 1 column 7"},
      {"{\"x\":\"\\q\"}", "invalid escape at line 1 column 8"},
  };
  for (const auto& c : cases) {
    records::Reader r(c.text);
    Counter p;
    // Either step may fail, and the reader keeps the error of whichever did.
    bool ok = CounterCodec::read(r, p) && r.end_document();
    ASSERT_FALSE(ok) << c.text;
    EXPECT_EQ(r.error().message(), c.message) << c.text;
  }
  // A lone surrogate or stray bytes in a skipped string are not looked at.
  records::Reader lenient("{\"x\":\"\\ud800\xff\",\"n\":2}");
  Counter p;
  ASSERT_TRUE(CounterCodec::read(lenient, p)) << lenient.error().message();
  // The member starts at 0, so 2 proves that reading resumed correctly after the skipped string.
  EXPECT_EQ(p.n, 2);
}

}  // namespace
