/*
 * Pins how records are read from JSON text, from parsed values and from command arguments, and how
 * they are written back. Small helpers reduce each outcome to a string, so a test compares either
 * the exact error message or the exact output. Errors from text end in a line and column, while
 * errors from a parsed value have none, and many rules are checked by both routes because their
 * wording or strictness differs. The record types come from the shared fixture header.
 */
#include <string>

#include <gtest/gtest.h>

#include "records_fixture.hpp"

namespace {

using fixture::Add;
using fixture::AppConfig;
using fixture::ChangeOp;
using fixture::Config;
using fixture::CustomGame;
using fixture::CustomGameInput;
using fixture::Decision;
using fixture::Entry;
using fixture::LaunchOverrides;
using fixture::LaunchRequest;
using fixture::Lenient;
using fixture::LibraryGame;
using fixture::Nothing;
using fixture::Pair;
using fixture::Platform;
using fixture::Publisher;
using fixture::Remove;
using fixture::Repair;
using fixture::RepoConfig;
using fixture::Resolve;
using fixture::Settings;
using fixture::ShortcutChoice;
using fixture::Tool;
using fixture::TwoTexts;
using fixture::Upgrade;

// Gives the error message, or the marker <read> when reading succeeds, so an unexpected success
// shows up as a plain string mismatch.
template <class T>
std::string text_error(std::string_view text) {
  auto r = records::from_text<T>(text);
  return r ? std::string("<read>") : r.error().message();
}

// Parses first and converts second, so the message comes from the conversion. JSON that doesn't
// parse gets its own marker and can't be mistaken for a refusal by the record.
template <class T>
std::string value_error(std::string_view json) {
  auto v = records::parse(json);
  if (!v) return "<bad fixture: " + v.error().message() + ">";
  auto r = records::from_value<T>(*v);
  return r ? std::string("<read>") : r.error().message();
}

// Returns the rewritten text or the message of whichever step failed, so a failure is visible in
// the comparison.
template <class T>
std::string round_trip(std::string_view text) {
  auto r = records::from_text<T>(text);
  if (!r) return r.error().message();
  auto out = records::to_text(*r);
  return out ? *out : out.error().message();
}

struct Case {
  std::string text;
  std::string expected;
};

TEST(Records, ObjectFormRules) {
  // Positions are part of the contract. A missing field is reported at the closing brace, a wrong
  // scalar at its last character and a wrong list at its opening bracket. A repeated key is
  // reported just before its colon, so the two spaces in the fourth row move the column from 18 to
  // 20. The last row shows that columns restart after a line break.
  const Case cases[] = {
      {R"({"name":"a"})", "missing field `executable` at line 1 column 12"},
      {R"({"executable":"b"})", "missing field `name` at line 1 column 18"},
      {R"({"name":"a","name":"b","executable":"x"})", "duplicate field `name` at line 1 column 18"},
      {R"({"name":"a","name"  :"b"})", "duplicate field `name` at line 1 column 20"},
      {R"("x")", "invalid type: string \"x\", expected struct CustomGameInput at line 1 column 3"},
      {R"(7)", "invalid type: integer `7`, expected struct CustomGameInput at line 1 column 1"},
      {R"({"name":1})", "invalid type: integer `1`, expected a string at line 1 column 9"},
      {R"({"name":[]})", "invalid type: sequence, expected a string at line 1 column 9"},
      {R"({"name":"a","executable":"b","args":"-x"})",
       "invalid type: string \"-x\", expected a sequence at line 1 column 40"},
      {R"({"name":"a","executable":"b","args":null})", "invalid type: null, expected a sequence at line 1 column 40"},
      {R"({"name":"a","executable":"b","env":{"k":1}})",
       "invalid type: integer `1`, expected a string at line 1 column 41"},
      {R"({"name":"a","executable":"b"} x)", "trailing characters at line 1 column 31"},
      {"{\"name\":\"a\",\n\"executable\":\"b\",\n\"args\":[1]}",
       "invalid type: integer `1`, expected a string at line 3 column 9"},
  };
  for (const auto& c : cases) EXPECT_EQ(text_error<CustomGameInput>(c.text), c.expected) << c.text;

  // The id key isn't a field of this record, so its nested value is skipped whole. The absent args
  // take their default, and a null working_dir reads as empty.
  auto ok = records::from_text<CustomGameInput>(
      R"({"env":{"b":"2","a":"1","b":"3"},"id":{"deep":[1,{"x":[null]}]},"executable":"g.exe","name":"G","working_dir":null})");
  ASSERT_TRUE(ok.has_value()) << ok.error().message();
  EXPECT_EQ(ok->name, "G");
  EXPECT_FALSE(ok->working_dir.has_value());
  EXPECT_EQ(ok->env.at("b"), "3");  // a plain map takes the later value
}

TEST(Records, ArrayForm) {
  // A record may also be given as an array in field order. An array that is too short is reported
  // at its closing bracket, and one that is too long at the first extra element, here column 21. A
  // comma before the bracket has its own message at the same column.
  const Case text_cases[] = {
      {R"(["Game"])", "invalid length 1, expected struct CustomGameInput with 5 elements at line 1 column 8"},
      {R"([])", "invalid length 0, expected struct CustomGameInput with 5 elements at line 1 column 2"},
      {R"(["a","b",[],null,{},1])", "trailing characters at line 1 column 21"},
      {R"(["a","b",[],null,{},])", "trailing comma at line 1 column 21"},
      {R"(["g"])", "invalid length 1, expected struct LibraryGame with 5 elements at line 1 column 5"},
  };
  // Checked one by one because the last row reads a different record type.
  EXPECT_EQ(text_error<CustomGameInput>(text_cases[0].text), text_cases[0].expected);
  EXPECT_EQ(text_error<CustomGameInput>(text_cases[1].text), text_cases[1].expected);
  EXPECT_EQ(text_error<CustomGameInput>(text_cases[2].text), text_cases[2].expected);
  EXPECT_EQ(text_error<CustomGameInput>(text_cases[3].text), text_cases[3].expected);
  EXPECT_EQ(text_error<LibraryGame>(text_cases[4].text), text_cases[4].expected);

  // Here the length of the whole array is known, so the message counts six elements instead of
  // pointing at the extra one.
  EXPECT_EQ(value_error<CustomGameInput>(R"(["a","b",[],null,{},1])"),
            "invalid length 6, expected fewer elements in array");
  EXPECT_EQ(value_error<CustomGameInput>(R"(["Game"])"),
            "invalid length 1, expected struct CustomGameInput with 5 elements");
  EXPECT_EQ(value_error<Remove>(R"([])"), "invalid length 0, expected struct variant ChangeOp::Remove with 1 element");

  // The first two elements are required; the three left out take their defaults.
  auto short_form = records::from_text<CustomGameInput>(R"(["Game","game.exe"])");
  ASSERT_TRUE(short_form.has_value());
  EXPECT_TRUE(short_form->args.empty());
  EXPECT_FALSE(short_form->working_dir.has_value());
  // display_name may be missing from an object but not from an array: ["g"] is refused above with
  // length 1, while an explicit null in second place is enough. The fields after it may be left
  // out.
  EXPECT_EQ(round_trip<LibraryGame>(R"(["g",null])"), R"({"id":"g","display_name":null,"custom":false})");
  auto req = records::from_text<LaunchRequest>("[]");
  ASSERT_TRUE(req.has_value());
  EXPECT_EQ(*req, LaunchRequest{});
}

TEST(Records, ParsedValuesKeepTheLaterKey) {
  // A repeated key in a parsed message was already reduced to its later value.
  auto v = records::parse(R"({"name":"a","name":"b","executable":"x"})");
  ASSERT_TRUE(v.has_value());
  auto game = records::from_value<CustomGameInput>(*v);
  ASSERT_TRUE(game.has_value());
  EXPECT_EQ(game->name, "b");
  // ... but a key and its second name are still a repeat.
  EXPECT_EQ(value_error<LaunchOverrides>(R"({"args":["a"],"extra_args":["b"]})"), "duplicate field `args`");
  // The message uses the main name args although the text repeats it as extra_args; column 26 is
  // the end of that second key.
  EXPECT_EQ(text_error<LaunchOverrides>(R"({"args":["a"],"extra_args":["b"]})"),
            "duplicate field `args` at line 1 column 26");
  EXPECT_EQ(value_error<LaunchRequest>(R"({"extra_args":"-x"})"), "invalid type: string \"-x\", expected a sequence");
  EXPECT_EQ(value_error<CustomGameInput>(R"({"executable":"x"})"), "missing field `name`");
  EXPECT_EQ(value_error<CustomGameInput>(R"(true)"), "invalid type: boolean `true`, expected struct CustomGameInput");
  // An explicit null and an absent key must give equal records.
  auto a = records::from_value<LaunchRequest>(*records::parse(R"({"profile_id":null})"));
  auto b = records::from_value<LaunchRequest>(*records::parse(R"({})"));
  ASSERT_TRUE(a && b);
  EXPECT_EQ(*a, *b);
}

TEST(Records, Numbers) {
  // An integer that doesn't fit is an invalid value, while a number with a fraction part is an
  // invalid type, even 1.0. 4294967296 is 2^32, one above the largest u32. 1e400 is too large for
  // a double, so it fails as a number and the target type isn't mentioned.
  const Case cases[] = {
      {"4294967296", "invalid value: integer `4294967296`, expected u32 at line 1 column 10"},
      {"1.0", "invalid type: floating point `1.0`, expected u32 at line 1 column 3"},
      {"-1", "invalid value: integer `-1`, expected u32 at line 1 column 2"},
      {"\"1\"", "invalid type: string \"1\", expected u32 at line 1 column 3"},
      {"1e400", "number out of range at line 1 column 5"},
  };
  for (const auto& c : cases) EXPECT_EQ(text_error<std::uint32_t>(c.text), c.expected) << c.text;
  EXPECT_EQ(text_error<std::uint64_t>("-1"), "invalid value: integer `-1`, expected u64 at line 1 column 2");
  // An exponent makes the number floating point although its value is whole. The message prints it
  // through format_double: digit 1 with the point at position 4 gives 1000.0.
  EXPECT_EQ(text_error<std::uint64_t>("1e3"), "invalid type: floating point `1000.0`, expected u64 at line 1 column 3");
  EXPECT_EQ(text_error<std::int64_t>("9223372036854775808"),
            "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 19");
  EXPECT_EQ(text_error<std::uint8_t>("256"), "invalid value: integer `256`, expected u8 at line 1 column 3");
  EXPECT_EQ(text_error<bool>("1"), "invalid type: integer `1`, expected a boolean at line 1 column 1");
  // Both extremes must come back exactly, which a detour through a double would not allow for the
  // unsigned one.
  EXPECT_EQ(*records::from_text<std::uint64_t>("18446744073709551615"), UINT64_MAX);
  EXPECT_EQ(*records::from_text<std::int64_t>("-9223372036854775808"), INT64_MIN);
  EXPECT_EQ(value_error<std::uint32_t>("4294967296"), "invalid value: integer `4294967296`, expected u32");
}

TEST(Records, PlainWords) {
  // Words are matched with case. The hint depends on how many words the type has: none, one, two
  // joined by "or", or a longer list after "one of".
  EXPECT_EQ(text_error<Platform>(R"("Windows")"),
            "unknown variant `Windows`, expected one of `windows`, `linux`, `mac` at line 1 column 9");
  EXPECT_EQ(value_error<Platform>(R"("Windows")"),
            "unknown variant `Windows`, expected one of `windows`, `linux`, `mac`");
  EXPECT_EQ(value_error<Tool>(R"("Unity-hub")"), "unknown variant `Unity-hub`, expected `unity-hub`");
  EXPECT_EQ(value_error<Pair>(R"("three")"), "unknown variant `three`, expected `one` or `two`");
  EXPECT_EQ(value_error<Nothing>(R"("x")"), "unknown variant `x`, there are no variants");
  // A word may also be written as an object with one key and a null value. No key, or more than
  // one, is refused; from text the second case is reported at column 13, the end of the first
  // value, before the second key is read.
  EXPECT_EQ(value_error<Platform>(R"({})"), "invalid value: map, expected map with a single key");
  EXPECT_EQ(value_error<Platform>(R"({"linux":null,"mac":null})"),
            "invalid value: map, expected map with a single key");
  EXPECT_EQ(text_error<Platform>(R"({})"), "invalid value: map, expected map with a single key at line 1 column 2");
  EXPECT_EQ(text_error<Platform>(R"({"linux":null,"mac":null})"),
            "invalid value: map, expected map with a single key at line 1 column 13");
  EXPECT_EQ(value_error<Platform>(R"({"linux":1})"), "invalid type: integer `1`, expected unit");
  EXPECT_EQ(text_error<Platform>(R"({"linux":1})"), "invalid type: integer `1`, expected unit at line 1 column 10");
  EXPECT_EQ(value_error<Platform>("5"), "invalid type: integer `5`, expected string or map");
  EXPECT_EQ(*records::from_text<Platform>(R"({"linux":null})"), Platform::Linux);
  EXPECT_EQ(*records::from_value<Tool>(*records::parse(R"({"unity-hub":null})")), Tool::UnityHub);
  EXPECT_EQ(*records::to_text(Platform::Mac), R"("mac")");
  EXPECT_EQ(records::debug(Decision::Always), "Always");
}

TEST(Records, OpenWords) {
  // Open accepts words outside the enumeration. known() then returns null, and the original text
  // is kept so that it can be written back unchanged.
  auto known = records::from_text<records::Open<Platform>>(R"("linux")");
  auto other = records::from_text<records::Open<Platform>>(R"("PLAYSTATION")");
  ASSERT_TRUE(known && other);
  ASSERT_NE(known->known(), nullptr);
  EXPECT_EQ(*known->known(), Platform::Linux);
  EXPECT_EQ(other->known(), nullptr);
  EXPECT_EQ(*records::to_text(*other), R"("PLAYSTATION")");
}

TEST(Records, InternallyTagged) {
  // The kind member selects the variant and the other members fill it. In the array form the first
  // element is the tag and doesn't count towards the length: ["add"] has length 0, and the row
  // with seven elements has length 6 against 5 fields. A null prerelease is refused, since its
  // default covers an absent key and not a null.
  const Case value_cases[] = {
      {R"({"kind":"Add","name":"x"})",
       "unknown variant `Add`, expected one of `add`, `remove`, `upgrade`, `resolve`, `repair`"},
      {R"({"kind":"add","name":"x","prerelease":null})", "invalid type: null, expected a boolean"},
      {R"({"name":"x"})", "missing field `kind`"},
      {R"({"kind":"add"})", "missing field `name`"},
      {R"({"kind":"remove"})", "missing field `name`"},
      {R"("add")", "invalid type: string \"add\", expected internally tagged enum ChangeOp"},
      {R"({"kind":5})", "invalid type: integer `5`, expected variant identifier"},
      {R"(["add"])", "invalid length 0, expected struct variant ChangeOp::Add with 5 elements"},
      {R"(["add","x",null,false,null,false,1])", "invalid length 6, expected 5 elements in sequence"},
      {R"({"kind":"add","name":7})", "invalid type: integer `7`, expected a string"},
  };
  for (const auto& c : value_cases) EXPECT_EQ(value_error<ChangeOp>(c.text), c.expected) << c.text;
  // A repeated tag is reported at the end of the second key, column 20. An unknown tag is reported
  // at the end of its value, column 14.
  EXPECT_EQ(text_error<ChangeOp>(R"({"kind":"add","kind":"add","name":"x"})"),
            "duplicate field `kind` at line 1 column 20");
  EXPECT_EQ(
      text_error<ChangeOp>(R"({"kind":"nope"})"),
      "unknown variant `nope`, expected one of `add`, `remove`, `upgrade`, `resolve`, `repair` at line 1 column 14");

  auto read = [](std::string_view json) { return records::from_value<ChangeOp>(*records::parse(json)); };
  auto up = read(R"({"kind":"upgrade"})");
  auto up_null = read(R"({"kind":"upgrade","name":null})");
  ASSERT_TRUE(up && up_null);
  EXPECT_FALSE(std::get<Upgrade>(*up).name.has_value());
  EXPECT_FALSE(std::get<Upgrade>(*up_null).name.has_value());
  // The tag may come after the members that depend on it.
  auto rm = read(R"({"name":"x","kind":"remove"})");
  ASSERT_TRUE(rm.has_value());
  EXPECT_EQ(std::get<Remove>(*rm).name, "x");
  auto resolve = read(R"({"kind":"resolve","name":"x"})");
  ASSERT_TRUE(resolve.has_value());
  // Index 3 follows the order of the words in the messages above. Resolve has no name field, so
  // that member is ignored.
  EXPECT_EQ(resolve->index(), 3u);
  auto arr = read(R"(["remove","x"])");
  ASSERT_TRUE(arr.has_value());
  EXPECT_EQ(std::get<Remove>(*arr).name, "x");

  // Empty optionals are written as null here, not left out, and the tag comes first. A variant
  // without fields writes the tag alone.
  EXPECT_EQ(*records::to_text(ChangeOp{Add{"x", {}, false, {}, false}}),
            R"({"kind":"add","name":"x","range":null,"prerelease":false,"repository":null,"alongsideMck":false})");
  EXPECT_EQ(*records::to_text(ChangeOp{Repair{}}), R"({"kind":"repair"})");
}

TEST(Records, ExternallyTagged) {
  // A variant with fields is an object whose single key is the word; one without fields is the
  // bare word. Using the bare word for a variant that has fields is an error about the form,
  // separate from the one for an unknown word.
  EXPECT_EQ(round_trip<ShortcutChoice>(R"({"placed":{"path":"C:\\Users\\x.lnk"}})"),
            R"({"placed":{"path":"C:\\Users\\x.lnk"}})");
  EXPECT_EQ(round_trip<ShortcutChoice>(R"("unplaced")"), R"("unplaced")");
  EXPECT_EQ(text_error<ShortcutChoice>(R"("placed")"),
            "invalid type: unit variant, expected struct variant at line 1 column 8");
  EXPECT_EQ(value_error<ShortcutChoice>(R"("gone")"),
            "unknown variant `gone`, expected one of `unplaced`, `placed`, `deleted`");
}

TEST(Records, Untagged) {
  using Overrides = std::map<std::string, Entry>;
  // Without a tag the alternatives are tried in order and the first that reads is taken: index 0
  // is a map from profile to overrides, index 1 is a single set of overrides. Here "args" would be
  // a profile whose value is the list ["-x"], which doesn't read as overrides, so index 1 is used.
  auto read = [](std::string_view text) { return records::from_text<Overrides>(text); };
  auto single = read(R"({"g":{"args":["-x"]}})");
  ASSERT_TRUE(single.has_value()) << single.error().message();
  ASSERT_EQ(single->at("g").index(), 1u);
  EXPECT_EQ(std::get<1>(single->at("g")).args, std::vector<std::string>{"-x"});

  auto per_profile = read(R"({"g":{"default":{"extra_args":["-x"]}}})");
  ASSERT_TRUE(per_profile.has_value());
  EXPECT_EQ(std::get<0>(per_profile->at("g")).at("default").args, std::vector<std::string>{"-x"});
  // The second name extra_args is accepted on reading, but the main name args is written.
  EXPECT_EQ(*records::to_text(*per_profile), R"({"g":{"default":{"args":["-x"],"env":{}}}})");

  // This looks like a single set of overrides but reads as a map with a profile named env, because
  // the inner key A is unknown to the overrides and is skipped.
  auto env_only = read(R"({"g":{"env":{"A":"1"}}})");
  ASSERT_TRUE(env_only.has_value());
  EXPECT_EQ(std::get<0>(env_only->at("g")).count("env"), 1u);

  // The wrong type of args rules out the map. The second alternative then sees default as an
  // unknown key and skips it, so the result is an empty set of overrides and not an error.
  auto wrong_inside = read(R"({"g":{"default":{"args":"x"}}})");
  ASSERT_TRUE(wrong_inside.has_value());
  EXPECT_EQ(std::get<1>(wrong_inside->at("g")), LaunchOverrides{});

  // Neither alternative reads, and the message names the type without saying why each one failed.
  // The first position is the closing brace of the outer map; the second is the end of "s", since
  // a comma follows there.
  EXPECT_EQ(text_error<Overrides>(R"({"g":{"args":"x"}})"),
            "data did not match any variant of untagged enum Entry at line 1 column 18");
  EXPECT_EQ(text_error<Overrides>(R"({"g":"s","h":{}})"),
            "data did not match any variant of untagged enum Entry at line 1 column 8");
}

TEST(Records, PackageManagerFlavour) {
  auto empty = records::from_text<Config>("{}");
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->repositories.empty());
  EXPECT_TRUE(empty->other.empty());
  // This record has no array form, while the RepoConfig entries inside it do: [] as an entry is
  // refused for its length, not its type. URL in capitals is an unknown key, so the lower-case
  // field counts as missing.
  EXPECT_EQ(text_error<Config>("[]"), "invalid type: sequence, expected struct Config at line 1 column 1");
  EXPECT_EQ(text_error<Config>(R"({"repositories":null})"),
            "invalid type: null, expected a sequence at line 1 column 20");
  EXPECT_EQ(text_error<Config>(R"({"repositories":[{"URL":"x"}]})"), "missing field `url` at line 1 column 28");
  EXPECT_EQ(text_error<Config>(R"({"repositories":[[]]})"),
            "invalid length 0, expected struct RepoConfig with 4 elements at line 1 column 19");
  EXPECT_EQ(text_error<Config>(R"({"repositories":[],"repositories":[]})"),
            "duplicate field `repositories` at line 1 column 33");

  // Keys that aren't fields are collected in other, and they are written after the fields. A
  // repeat among them is allowed, unlike a repeated repositories key: zeta keeps its first place
  // and takes the value 3. The headers follow the same rule, so b stays ahead of a with the value
  // 3.
  auto cfg = records::from_text<Config>(
      R"({"zeta":1,"launcher":{"b":{"y":1,"x":2},"a":2},"zeta":3,"repositories":[["https://r"],{"url":"u","headers":{"b":"1","a":"2","b":"3"}}]})");
  ASSERT_TRUE(cfg.has_value()) << cfg.error().message();
  ASSERT_EQ(cfg->repositories.size(), 2u);
  EXPECT_EQ(cfg->repositories[0].url, "https://r");
  EXPECT_FALSE(cfg->repositories[0].name.has_value());
  const auto& headers = cfg->repositories[1].headers;
  ASSERT_EQ(headers.size(), 2u);
  EXPECT_EQ(headers.begin()->first, "b");
  EXPECT_EQ(headers.begin()->second, "3");
  // Other keys keep document order (first position, later value); generic objects inside come out sorted.
  EXPECT_EQ(
      *records::to_text(*cfg),
      R"({"repositories":[{"url":"https://r","name":null,"id":null,"headers":{}},)"
      R"({"url":"u","name":null,"id":null,"headers":{"b":"3","a":"2"}}],"zeta":3,"launcher":{"a":2,"b":{"x":2,"y":1}}})");
}

// One parser, policies per record: here the outer record refuses a repeated
// key while the same text inside a map, or a lenient record, takes the later value.
TEST(Records, RepeatPoliciesPerLevel) {
  // The repeated h inside headers passes without an error; column 44 is the end of the second url
  // key.
  EXPECT_EQ(text_error<RepoConfig>(R"({"url":"a","headers":{"h":"1","h":"2"},"url":"b"})"),
            "duplicate field `url` at line 1 column 44");
  auto repo = records::from_text<RepoConfig>(R"({"url":"a","headers":{"h":"1","g":"0","h":"2"}})");
  ASSERT_TRUE(repo.has_value());
  EXPECT_EQ(*records::to_text(repo->headers), R"({"h":"2","g":"0"})");
  auto lenient = records::from_text<Lenient>(R"({"id":"a","tags":{"x":"1"},"id":"b"})");
  ASSERT_TRUE(lenient.has_value());
  EXPECT_EQ(lenient->id, "b");
}

// A command argument arrives parsed with its repeats kept: under one name the
// later value counts, at every level; a key with its second name is still a
// repeat, and the same value read as stored text or by from_value refuses.
TEST(Records, ACommandArgumentTakesTheLaterOfARepeatedName) {
  // value() throws when the fixture text doesn't parse, so a broken fixture ends the test instead
  // of passing unnoticed.
  const auto value = [](const char* text) { return records::parse_keeping_repeats(text).value(); };
  const auto game = value(R"({"name":"a","executable":"x","env":{"A":"1"},"name":"b","env":{"B":"2"}})");
  auto read = records::from_argument<CustomGameInput>(game);
  ASSERT_TRUE(read.has_value()) << read.error().message();
  EXPECT_EQ(read->name, "b");
  // The later env replaces the earlier one whole; the two maps aren't merged, so A is gone.
  EXPECT_EQ(read->env, (std::map<std::string, std::string>{{"B", "2"}}));
  EXPECT_EQ(records::from_value<CustomGameInput>(game).error().message(), "duplicate field `name`");

  auto overrides = records::from_argument<LaunchOverrides>(value(R"({"extra_args":["a"],"extra_args":["b"]})"));
  ASSERT_TRUE(overrides.has_value());
  EXPECT_EQ(overrides->args, std::vector<std::string>{"b"});
  EXPECT_EQ(records::from_argument<LaunchOverrides>(value(R"({"args":["a"],"extra_args":["b"]})")).error().message(),
            "duplicate field `args`");

  // In the second text the tag itself is repeated, and the later kind decides the variant, so the
  // result is Remove even though add came first.
  for (const char* op :
       {R"({"kind":"remove","name":"a","name":"b"})", R"({"kind":"add","name":"b","kind":"remove"})"}) {
    auto change = records::from_argument<ChangeOp>(value(op));
    ASSERT_TRUE(change.has_value()) << op << ": " << change.error().message();
    ASSERT_TRUE(std::holds_alternative<Remove>(*change)) << op;
    EXPECT_EQ(std::get<Remove>(*change).name, "b") << op;
  }
  // The column is that of the closing brace, not the end of the second name key at column 34,
  // unlike the repeated tag in the test above.
  EXPECT_EQ(text_error<ChangeOp>(R"({"kind":"remove","name":"a","name":"b"})"),
            "duplicate field `name` at line 1 column 39");
  auto list = records::from_argument<std::vector<Remove>>(value(R"([{"name":"a","name":"b"}])"));
  ASSERT_TRUE(list.has_value());
  EXPECT_EQ(list->at(0).name, "b");
}

// Raw members are copied as their exact text and parsed later with a fresh limit.
TEST(Records, RawMembersKeepTheirText) {
  using Versions = records::OrderedMap<records::OrderedMap<records::RawJson>>;
  // 200 nested arrays go beyond the depth that parse accepts, yet the outer read succeeds because
  // the member is copied as raw text. Parsing that copy on its own is refused further down.
  std::string deep = std::string(200, '[') + std::string(200, ']');
  std::string text = R"({"1.0.0":{"name" : "pkg" ,"deep":)" + deep + R"(,"n":{ "a" :1 }}})";
  auto v = records::from_text<Versions>(text);
  ASSERT_TRUE(v.has_value()) << v.error().message();
  const auto& members = *v->find("1.0.0");
  // Spaces around a raw value are dropped, while those inside it stay, as the next check shows.
  EXPECT_EQ(members.find("name")->text, R"("pkg")");
  EXPECT_EQ(members.find("n")->text, R"({ "a" :1 })");
  EXPECT_FALSE(records::parse(members.find("deep")->text).has_value());
  EXPECT_EQ(records::parse(members.find("n")->text)->find("a")->as_number().u, 1u);
  EXPECT_EQ(text_error<Versions>(R"({"1.0.0":[1]})"), "invalid type: sequence, expected a map at line 1 column 10");
}

// Read from a generic value: short arrays keep defaults, long ones are refused.
TEST(Records, PublisherFromValue) {
  auto empty = records::from_value<Publisher>(*records::parse("{}"));
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ(empty->id, "");
  EXPECT_FALSE(empty->verified);
  // With two of the three elements given, verified keeps its default. Four elements are refused,
  // with the full length in the message.
  auto two = records::from_value<Publisher>(*records::parse(R"(["p","h"])"));
  ASSERT_TRUE(two.has_value());
  EXPECT_EQ(two->handle, "h");
  EXPECT_EQ(value_error<Publisher>(R"(["a","b",true,1])"), "invalid length 4, expected fewer elements in array");
  EXPECT_EQ(value_error<Publisher>(R"("x")"), "invalid type: string \"x\", expected struct Publisher");
  EXPECT_EQ(value_error<Publisher>(R"({"verified":"yes"})"), "invalid type: string \"yes\", expected a boolean");
}

TEST(Records, DefaultsAndOmission) {
  // bandwidth_cap_mbps is a second name for bandwidth_cap_mb_per_sec. default_install_dir is the
  // one field without a default, so it has to be present here.
  auto s = records::from_text<Settings>(R"({"default_install_dir":"/x","bandwidth_cap_mbps":5})");
  ASSERT_TRUE(s.has_value()) << s.error().message();
  EXPECT_TRUE(s->session_channel_enabled);
  EXPECT_TRUE(s->notifications.update_available);
  EXPECT_EQ(s->schema_version, 2u);
  EXPECT_EQ(s->bandwidth_cap_mb_per_sec, 5u);
  EXPECT_EQ(text_error<Settings>(R"({})"), "missing field `default_install_dir` at line 1 column 2");
  EXPECT_EQ(text_error<Settings>(R"({"default_install_dir":"/x","bandwidth_cap_mb_per_sec":5,"bandwidth_cap_mbps":5})"),
            "duplicate field `bandwidth_cap_mb_per_sec` at line 1 column 77");
  // bandwidth_cap_mb_per_sec is set to 5 but isn't written, whereas the empty
  // bandwidth_cap_bytes_per_sec is written as null. The unset dev_api_base_url and the empty
  // game_shortcuts are left out.
  auto file = records::to_text(*s, records::Layout::Pretty);
  ASSERT_TRUE(file.has_value());
  EXPECT_EQ(*file,
            "{\n"
            "  \"schema_version\": 2,\n"
            "  \"default_install_dir\": \"/x\",\n"
            "  \"bandwidth_cap_bytes_per_sec\": null,\n"
            "  \"notifications\": {\n"
            "    \"update_available\": true,\n"
            "    \"download_complete\": true\n"
            "  },\n"
            "  \"session_channel_enabled\": true\n"
            "}");
  // Once filled, both omitted members appear, in the order of the record's fields and not in the
  // order they were set here.
  s->game_shortcuts["g"] = "x";
  s->dev_api_base_url = "https://dev";
  EXPECT_EQ(*records::to_text(*s),
            R"({"schema_version":2,"default_install_dir":"/x","bandwidth_cap_bytes_per_sec":null,)"
            R"("notifications":{"update_available":true,"download_complete":true},"session_channel_enabled":true,)"
            R"("dev_api_base_url":"https://dev","game_shortcuts":{"g":"x"}})");

  // display_name is written even when null, but installed_only and installed_version appear just
  // when they differ from their defaults.
  EXPECT_EQ(round_trip<LibraryGame>(R"({"id":"g"})"), R"({"id":"g","display_name":null,"custom":false})");
  EXPECT_EQ(round_trip<LibraryGame>(R"({"id":"g","installed_only":true,"installed_version":"1"})"),
            R"({"id":"g","display_name":null,"custom":false,"installed_only":true,"installed_version":"1"})");
}

// The examples given for the conventions, read and written back.
TEST(Records, ExamplesComeBackAsShown) {
  // Output follows the order of the fields, not of the document, and the unknown x is dropped.
  EXPECT_EQ(round_trip<TwoTexts>(R"({"b":null,"x":[1],"a":null})"), R"({"a":null,"b":null})");
  EXPECT_EQ(*records::to_text(TwoTexts{}), R"({"a":null,"b":null})");
  EXPECT_EQ(*records::from_text<TwoTexts>(R"({"b":null,"unknown":{"k":1},"a":null})"), TwoTexts{});
  // Both the sorted map and the generic value come out in byte order, so the capital A precedes
  // the small a.
  EXPECT_EQ((round_trip<std::map<std::string, std::string>>(R"({"b":"2","A":"1","a":"3"})")),
            R"({"A":"1","a":"3","b":"2"})");
  EXPECT_EQ(round_trip<records::Value>(R"({"b":"2","A":"1","a":"3"})"), R"({"A":"1","a":"3","b":"2"})");
  // The tab has a short escape, the control byte 0x01 needs the long form, and the slash is
  // written as it is.
  EXPECT_EQ(*records::to_text(std::string("\t\x01/")), R"("\t\u0001/")");
  EXPECT_EQ(round_trip<LaunchOverrides>(R"({"extra_args":["-x"]})"), R"({"args":["-x"],"env":{}})");
  EXPECT_EQ(round_trip<LaunchOverrides>(R"({"working_dir":null})"), R"({"args":[],"env":{}})");
  EXPECT_EQ(*records::to_text(CustomGame{"id", "n", "g.exe", {}, {}, {}}),
            R"({"id":"id","name":"n","executable":"g.exe","args":[],"env":{}})");
}

TEST(Records, PathsThatAreNotUtf8FailTheWrite) {
  // The byte FF can't occur in UTF-8, so writing this path must fail as a whole with no partial
  // text returned. The pair C3 A9 further down is a valid two-byte character and is written
  // without escapes.
  CustomGame g{"id", "n", std::filesystem::path(std::string("/games/\xff.exe")), {}, {}, {}};
  auto out = records::to_text(g);
  ASSERT_FALSE(out.has_value());
  EXPECT_EQ(out.error().message(), "path contains invalid UTF-8 characters");
  EXPECT_EQ(out.error().code(), records::ErrorCode::PathNotUtf8);
  g.executable = "/games/\xc3\xa9.exe";
  EXPECT_EQ(*records::to_text(g),
            "{\"id\":\"id\",\"name\":\"n\",\"executable\":\"/games/\xc3\xa9.exe\",\"args\":[],\"env\":{}}");
}

TEST(Records, DebugForm) {
  AppConfig c{{"https://api", "https://auth"}, false, std::nullopt, Decision::Deny};
  // The debug form uses field and type names, prints an empty optional as None and wraps a filled
  // one in Some. Strings are quoted with escapes, enumerators are bare names, and a record without
  // fields is its name alone.
  EXPECT_EQ(records::debug(c),
            "AppConfig { api: ApiConfig { base_url: \"https://api\", auth_url: \"https://auth\" }, "
            "require_login: false, note: None, decision: Deny }");
  c.note = "say \"hi\"\n";
  EXPECT_EQ(records::debug(c.note), "Some(\"say \\\"hi\\\"\\n\")");
  EXPECT_EQ(records::debug(Resolve{}), "Resolve");
  EXPECT_EQ(records::debug(std::vector<std::uint32_t>{1, 2}), "[1, 2]");
}

}  // namespace
