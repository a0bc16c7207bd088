/*
 * Pins the exact text the records writer produces. Values come from parsed JSON, from C++
 * containers or from direct calls on a Writer, and the output is compared with literals. Default
 * output sorts object keys at every depth, while members themselves keep their insertion order.
 */
#include <gtest/gtest.h>

#include "records/records.hpp"

namespace {

TEST(Writer, EscapesAsJsonRequiresAndNoFurther) {
  std::string all;
  // Starts at 0, so the string holds a NUL; push_back keeps it, where appending a C string would
  // stop there.
  for (int c = 0; c < 0x20; ++c) all.push_back(static_cast<char>(c));
  all += "\"\\/\x7f\xc3\xa9\xe2\x82\xac";
  EXPECT_EQ(*records::to_text(all),
            "\"\\u0000\\u0001\\u0002\\u0003\\u0004\\u0005\\u0006\\u0007\\b\\t\\n\\u000b\\f\\r\\u000e\\u000f"
            "\\u0010\\u0011\\u0012\\u0013\\u0014\\u0015\\u0016\\u0017\\u0018\\u0019\\u001a\\u001b\\u001c\\u001d"
            "\\u001e\\u001f\\\"\\\\/\x7f\xc3\xa9\xe2\x82\xac\"");
}

TEST(Writer, BothLayouts) {
  // Keys run backwards at both depths, so sorted and source order cannot give the same text.
  auto v = records::parse(R"({"z":[1,{"b":[],"a":{}}],"y":"s","x":-3,"w":1.5,"v":[[]]})");
  ASSERT_TRUE(v.has_value());
  records::Writer compact;
  compact.value(*v);
  EXPECT_EQ(compact.text(), R"({"v":[[]],"w":1.5,"x":-3,"y":"s","z":[1,{"a":{},"b":[]}]})");
  records::Writer pretty(records::Layout::Pretty);
  pretty.value(*v);
  EXPECT_EQ(pretty.text(),
            "{\n"
            "  \"v\": [\n"
            "    []\n"
            "  ],\n"
            "  \"w\": 1.5,\n"
            "  \"x\": -3,\n"
            "  \"y\": \"s\",\n"
            "  \"z\": [\n"
            "    1,\n"
            "    {\n"
            "      \"a\": {},\n"
            "      \"b\": []\n"
            "    }\n"
            "  ]\n"
            "}");
  records::Writer in_order;
  in_order.value_in_order(*v);
  EXPECT_EQ(in_order.text(), R"({"z":[1,{"b":[],"a":{}}],"y":"s","x":-3,"w":1.5,"v":[[]]})");
}

TEST(Writer, StreamsHandWrittenRecords) {
  records::Writer w;
  w.begin_object();
  w.key("kind");
  w.string("progress");
  w.key("downloaded");
  // Above 4294967295, so a cut to 32 bits would show.
  w.number(std::uint64_t{5'000'000'000});
  // An empty optional still writes its key, with null.
  records::write_field(w, "content_length", std::optional<std::uint64_t>{});
  w.end_object();
  EXPECT_EQ(std::move(w).finish().value(), R"({"kind":"progress","downloaded":5000000000,"content_length":null})");
}

TEST(Writer, GenericValuesFromRecords) {
  auto v = records::to_value(std::map<std::string, int>{{"b", 1}, {"a", -2}});
  ASSERT_TRUE(v.has_value());
  EXPECT_EQ(v->find("a")->as_number().i, -2);
  records::Object o;
  o.set("k", 1);
  o.set("j", "x");
  // Setting k again replaces 1 with 2 in place: k stays first in members(), yet prints after j.
  o.set("k", 2);
  EXPECT_EQ(o.members().front().key, "k");
  EXPECT_EQ(*records::to_text(records::Value(o)), R"({"j":"x","k":2})");
}

}  // namespace
