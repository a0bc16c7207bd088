/*
 * Compares the exact text that the JSON helpers produce: compact text laid out with indents, a
 * generic object printed, and a parse error prefixed with its file's name. The layout works on
 * text, so even input that is no valid document has a fixed result.
 */
#include "kpm-core/json.hpp"

#include <string>

#include <gtest/gtest.h>

namespace {

using kpm_core::json::finish_text;
using kpm_core::json::parse_error;
using kpm_core::json::to_pretty_json;

TEST(FinishText, LaysOutTheDocument) {
  EXPECT_EQ(finish_text(R"({"a":[],"b":{"c":1,"d":[1,2]}})"),
            "{\n"
            "  \"a\": [],\n"
            "  \"b\": {\n"
            "    \"c\": 1,\n"
            "    \"d\": [\n"
            "      1,\n"
            "      2\n"
            "    ]\n"
            "  }\n"
            "}\n");
  // Inside strings nothing changes, escaped quotes included.
  EXPECT_EQ(finish_text(R"({"k":"a, b: {c} [\"d\"]"})"), "{\n  \"k\": \"a, b: {c} [\\\"d\\\"]\"\n}\n");
  // White space outside strings is dropped, Unicode spaces too; empty containers stay together.
  EXPECT_EQ(finish_text("{ \"x\" :\t[ \n ] ,\"y\":\xE2\x80\x83{ }}"), "{\n  \"x\": [],\n  \"y\": {}\n}\n");
  // The two backslashes are one escaped backslash, so the quote after them ends the string; it
  // must not be taken for an escaped quote.
  EXPECT_EQ(finish_text("\"s\\\\\""), "\"s\\\\\"\n");
  EXPECT_EQ(finish_text("[]"), "[]\n");
  // A stray closer never takes the depth below zero.
  EXPECT_EQ(finish_text("]1"), "\n]1\n");
}

TEST(PrettyJson, GenericObjectsKeepTheirOrder) {
  // Keys go in as z, m and b, a, so sorted output would fail.
  records::Object o;
  o.set("z", records::Value(1));
  records::Object inner;
  inner.set("b", records::Value("x"));
  inner.set("a", records::Value(records::Array{}));
  o.set("m", records::Value(std::move(inner)));
  EXPECT_EQ(to_pretty_json(o), "{\n  \"z\": 1,\n  \"m\": {\n    \"b\": \"x\",\n    \"a\": []\n  }\n}\n");
}

TEST(ParseError, NamesTheFile) {
  auto bad = records::parse("{");
  ASSERT_FALSE(bad);
  EXPECT_EQ(parse_error("config.json", bad.error()).message(),
            "config.json: EOF while parsing an object at line 1 column 1");
  // The same error serves both calls, so building the first message must leave it intact.
  std::string owned = "/p/kpm-manifest.json";
  EXPECT_EQ(parse_error(std::move(owned), bad.error()).message(),
            "/p/kpm-manifest.json: EOF while parsing an object at line 1 column 1");
}

}  // namespace
