#include <string>

#include <gtest/gtest.h>

#include "records_fixture.hpp"

namespace {

// The description of T, and the definitions it named, as one text.
template <class T>
std::string described(records::Shapes& shapes) {
  records::Writer w;
  records::describe<T>(shapes, w);
  return w.text();
}

template <class T>
std::string definition(std::string_view name) {
  records::Shapes shapes;
  described<T>(shapes);
  auto it = shapes.definitions().find(name);
  return it == shapes.definitions().end() ? "<not defined>" : it->second;
}

TEST(Shapes, ScalarsAndContainersAreDescribedInPlace) {
  struct Case {
    std::string got;
    std::string expected;
  };
  records::Shapes s;
  const Case cases[] = {
      {described<bool>(s), R"({"type":"boolean"})"},
      {described<std::uint32_t>(s), R"({"type":"integer","range":"u32"})"},
      {described<std::int64_t>(s), R"({"type":"integer","range":"i64"})"},
      {described<double>(s), R"({"type":"number"})"},
      {described<std::filesystem::path>(s), R"({"type":"string"})"},
      {described<records::Value>(s), R"({"type":"json"})"},
      {described<std::optional<std::vector<std::string>>>(s),
       R"({"type":"nullable","of":{"type":"array","of":{"type":"string"}}})"},
      {described<std::map<std::string, bool>>(s), R"({"type":"map","of":{"type":"boolean"}})"},
      {described<records::Open<fixture::Pair>>(s), R"({"type":"words","words":["one","two"],"open":true})"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.expected);
  EXPECT_TRUE(s.definitions().empty());
}

TEST(Shapes, ARecordIsOneDefinitionReferredToByName) {
  records::Shapes s;
  EXPECT_EQ(described<std::vector<fixture::LaunchOverrides>>(s),
            R"({"type":"array","of":{"type":"ref","name":"LaunchOverrides"}})");
  // Keys as written: an alias is only read; a key left out when absent is
  // never written as null.
  EXPECT_EQ(
      s.definitions().at("LaunchOverrides"),
      R"({"type":"object","fields":[)"
      R"({"key":"args","shape":{"type":"array","of":{"type":"string"}},"optional":true,"written":"always"},)"
      R"({"key":"env","shape":{"type":"map","of":{"type":"string"}},"optional":true,"written":"always"},)"
      R"({"key":"working_dir","shape":{"type":"nullable","of":{"type":"string"}},"optional":true,"written":"maybe","nonNull":true},)"
      R"({"key":"executable","shape":{"type":"nullable","of":{"type":"string"}},"optional":true,"written":"maybe","nonNull":true}]})");
  // Met again: the same reference, still one definition.
  described<fixture::LaunchOverrides>(s);
  EXPECT_EQ(s.definitions().size(), 1u);
  EXPECT_TRUE(s.conflicts().empty());
}

TEST(Shapes, EachFamilyOfChoicesDescribesItsWrittenForm) {
  struct Case {
    std::string got;
    std::string expected;
  };
  const Case cases[] = {
      // Words with a name: a definition of the texts.
      {definition<fixture::Tool>("Tool"), R"({"type":"words","words":["unity-hub"]})"},
      // Internally tagged: the tag's word, then the alternative's own fields.
      {definition<fixture::ChangeOp>("ChangeOp").substr(0, 217),
       R"({"type":"union","of":[{"type":"object","fields":[{"key":"kind","shape":{"type":"literal","value":"add"},)"
       R"("optional":false,"written":"always"},{"key":"name","shape":{"type":"string"},"optional":false,"written":"always"})"},
      // Externally tagged: a unit alternative is its word, one with data an object of one key.
      {definition<fixture::ShortcutChoice>("ShortcutChoice"),
       R"({"type":"union","of":[{"type":"literal","value":"unplaced"},)"
       R"({"type":"object","fields":[{"key":"placed","shape":{"type":"ref","name":"Placed"},"optional":false,"written":"always"}]},)"
       R"({"type":"literal","value":"deleted"}]})"},
      // Untagged: any of the alternatives as they are written.
      {definition<fixture::Entry>("Entry"),
       R"({"type":"union","of":[{"type":"map","of":{"type":"ref","name":"LaunchOverrides"}},{"type":"ref","name":"LaunchOverrides"}]})"},
      // Other keys kept: any further key, any value.
      {definition<fixture::Config>("Config").substr(definition<fixture::Config>("Config").rfind(",\"rest\"")),
       R"(,"rest":{"type":"json"}})"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.expected);
}

}  // namespace

// Two records that claim one name: a conflict, kept for the contract's writer to refuse.
namespace fixture {
struct OtherTool {
  std::string path;
};
}  // namespace fixture
template <>
struct records::Codec<fixture::OtherTool> : records::Record<fixture::OtherTool> {
  using T = fixture::OtherTool;
  static constexpr std::string_view name = "Tool";
  static constexpr auto fields = std::tuple(field<&T::path>("path"));
};

namespace {

TEST(Shapes, TwoRecordsOfOneNameAreAConflict) {
  records::Shapes s;
  described<fixture::Tool>(s);
  described<fixture::OtherTool>(s);
  ASSERT_EQ(s.conflicts().size(), 1u);
  EXPECT_EQ(s.conflicts()[0], "Tool");
}

}  // namespace
