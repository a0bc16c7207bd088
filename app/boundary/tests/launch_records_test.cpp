/*
 * Pins the JSON form of the launch records in both directions. Reading goes through `arg`, or
 * `arg_error` where a refusal is expected, and accepts objects as well as arrays. Writing is
 * compared as exact text, so key order and the choice between leaving out an unset value and
 * writing null are part of what is fixed here.
 */
#include "boundary/launch_records.hpp"

#include <gtest/gtest.h>

#include "record_expect.hpp"

namespace {

using boundary::CustomGame;
using boundary::CustomGameInput;
using boundary::LaunchOptionsView;
using boundary::LaunchOutcome;
using boundary::LaunchOverrides;
using boundary::LaunchRequest;
using boundary::custom_profile_choice;
using boundary::dry_run_note;

using boundary_test::expect_written;

// Command arguments arrive parsed: no positions, and a repeated key keeps the later value.
template <class T>
std::expected<T, records::Error> arg(std::string_view json) {
  return records::from_value<T>(records::parse(json).value());
}
// An input that was accepted gives "read", which matches none of the expected messages, so a
// missing refusal shows up as an ordinary mismatch.
template <class T>
std::string arg_error(std::string_view json) {
  auto r = arg<T>(json);
  return r ? std::string("read") : r.error().message();
}

TEST(LaunchRecords, LaunchRequest) {
  const LaunchRequest none{};
  // Absent, null, short array and unknown key all lead to the default record.
  for (const char* json : {"{}", R"({"profile_id":null})", "[]", "[null]", R"({"other":1})"})
    EXPECT_EQ(arg<LaunchRequest>(json).value(), none) << json;
  EXPECT_EQ(arg<LaunchRequest>(R"(["vr",["-x"]])").value(), (LaunchRequest{"vr", {"-x"}}));
  EXPECT_EQ(arg<LaunchRequest>(R"({"extra_args":["-a","-b"],"profile_id":"default"})").value(),
            (LaunchRequest{"default", {"-a", "-b"}}));
  EXPECT_EQ(arg_error<LaunchRequest>(R"({"extra_args":"-x"})"), R"(invalid type: string "-x", expected a sequence)");
  EXPECT_EQ(arg_error<LaunchRequest>(R"(["a",[],1])"), "invalid length 3, expected fewer elements in array");
  EXPECT_EQ(arg_error<LaunchRequest>("7"), "invalid type: integer `7`, expected struct LaunchRequest");
}

TEST(LaunchRecords, LaunchOverrides) {
  // Empty `args` and `env` are still written, while an unset `working_dir` or `executable` leaves
  // no key behind.
  expect_written(LaunchOverrides{}, R"({"args":[],"env":{}})");
  // Environment names differing only in case stay separate entries, and upper case sorts first:
  // `A`, `a`, `b`.
  expect_written(
      LaunchOverrides{{"-w"}, {{"A", "1"}, {"a", "3"}, {"b", "2"}}, "/games/g/bin", "/games/g/alt.exe"},
      R"({"args":["-w"],"env":{"A":"1","a":"3","b":"2"},"working_dir":"/games/g/bin","executable":"/games/g/alt.exe"})");
  // The old name reads as `args` and is written back as `args`.
  auto legacy = arg<LaunchOverrides>(R"({"extra_args":["-x"]})");
  ASSERT_TRUE(legacy);
  EXPECT_EQ(records::to_text(*legacy).value(), R"({"args":["-x"],"env":{}})");
  EXPECT_EQ(
      records::to_text(arg<LaunchOverrides>(R"({"env":{"b":"2","A":"1","a":"3"},"working_dir":null})").value()).value(),
      R"({"args":[],"env":{"A":"1","a":"3","b":"2"}})");
  // Both names fill the same field, so using them together is a repeat, reported under the current
  // name.
  EXPECT_EQ(arg_error<LaunchOverrides>(R"({"args":["a"],"extra_args":["b"]})"), "duplicate field `args`");
  // Read straight from text, the repeat is still visible and has a position: column 17 is the
  // closing quote of the second `"args"`.
  EXPECT_EQ(records::from_text<LaunchOverrides>(R"({"args":[],"args":[]})").error().message(),
            "duplicate field `args` at line 1 column 17");
  EXPECT_EQ(arg<LaunchOverrides>(R"([["a"],{},null,"x"])").value(), (LaunchOverrides{{"a"}, {}, {}, "x"}));
  // A short array fills fields from the front and leaves the others at their defaults.
  EXPECT_EQ(arg<LaunchOverrides>(R"([["a"]])").value(), (LaunchOverrides{{"a"}, {}, {}, {}}));
}

TEST(LaunchRecords, LaunchOutcomeProfilesAndOptions) {
  // The environment comes out sorted by name, so `Z` then `B` is written as `B` then `Z`.
  expect_written(
      LaunchOutcome{false,
                    "/games/g/game.exe",
                    {"-a"},
                    {{"Z", "1"}, {"B", "2"}},
                    "/games/g",
                    "default",
                    std::string(dry_run_note)},
      R"({"spawned":false,"executable":"/games/g/game.exe","args":["-a"],"env":{"B":"2","Z":"1"},"working_dir":"/games/g","profile_id":"default","note":"dry-run: no process spawned"})");
  // Here unset values are written as null, unlike in `LaunchOverrides`, where the key is left out.
  expect_written(
      LaunchOutcome{},
      R"({"spawned":false,"executable":null,"args":[],"env":{},"working_dir":null,"profile_id":null,"note":null})");
  expect_written(std::vector{custom_profile_choice()}, R"([{"id":"custom","name":"Custom executable"}])");
  // The nested overrides keep their own rule: `working_dir` is unset and so does not appear.
  expect_written(
      LaunchOptionsView{LaunchOverrides{{"-x"}, {}, {}, "/alt"}, LaunchOverrides{}, true},
      R"({"values":{"args":["-x"],"env":{},"executable":"/alt"},"defaults":{"args":[],"env":{}},"customized":true})");
}

TEST(LaunchRecords, CustomGames) {
  expect_written(CustomGame{"custom-0123456789abcdef", "Game", "/opt/game/run", {}, {}, {}},
                 R"({"id":"custom-0123456789abcdef","name":"Game","executable":"/opt/game/run","args":[],"env":{}})");
  // When set, `working_dir` is written between `args` and `env`.
  expect_written(
      CustomGame{"custom-1", "Game", "/opt/game/run", {"-f"}, "/opt/game", {{"K", "v"}}},
      R"({"id":"custom-1","name":"Game","executable":"/opt/game/run","args":["-f"],"working_dir":"/opt/game","env":{"K":"v"}})");
  // The byte 0xFE never occurs in UTF-8, so such a path cannot be put into JSON text. Writing
  // fails for either path field.
  EXPECT_EQ(records::to_text(CustomGame{"c", "G", "/opt/\xfe", {}, {}, {}}).error().message(),
            "path contains invalid UTF-8 characters");
  EXPECT_EQ(records::to_text(CustomGame{"c", "G", "/opt/g", {}, "/opt/\xfe", {}}).error().message(),
            "path contains invalid UTF-8 characters");
}

TEST(LaunchRecords, CustomGameInput) {
  // Only the name and the executable are required, so two elements are enough and one is refused
  // below.
  EXPECT_EQ(arg<CustomGameInput>(R"(["Game","game.exe"])").value(), (CustomGameInput{"Game", "game.exe", {}, {}, {}}));
  EXPECT_EQ(arg<CustomGameInput>(R"(["Game","game.exe",["-a"],"/w",{"K":"v"}])").value(),
            (CustomGameInput{"Game", "game.exe", {"-a"}, "/w", {{"K", "v"}}}));
  // An `id` sent along is ignored like any unknown key, as the input record has no such field.
  EXPECT_EQ(arg<CustomGameInput>(R"({"id":"custom-1","executable":"g","name":"N","working_dir":null})").value(),
            (CustomGameInput{"N", "g", {}, {}, {}}));
  EXPECT_EQ(arg_error<CustomGameInput>(R"(["Game"])"),
            "invalid length 1, expected struct CustomGameInput with 5 elements");
  EXPECT_EQ(arg_error<CustomGameInput>(R"({"executable":"g"})"), "missing field `name`");
  EXPECT_EQ(arg_error<CustomGameInput>(R"({"name":"N"})"), "missing field `executable`");
  EXPECT_EQ(arg_error<CustomGameInput>(R"("Game")"), R"(invalid type: string "Game", expected struct CustomGameInput)");
  // Environment values must be JSON strings: the number 1 is refused and not turned into "1".
  EXPECT_EQ(arg_error<CustomGameInput>(R"({"name":"N","executable":"g","env":{"K":1}})"),
            "invalid type: integer `1`, expected a string");
}

}  // namespace
