/*
 * Checks how the launcher's state file is read and written: a schema version and a map from game
 * id to the record of an installed game. read_state_file turns text into a LauncherState and
 * state_file_text turns it back into indented text, and the tests hold both to exact layouts and
 * error messages. Reading is tolerant of absent and unknown keys in places, but strict about
 * repeated ones, wrong types and incomplete arrays.
 */
#include "boundary/installed_apps.hpp"

#include <gtest/gtest.h>

namespace {

using boundary::InstalledApp;
using boundary::LauncherState;
using boundary::read_state_file;
using boundary::state_file_text;

records::Instant at(std::string_view text) { return records::parse_rfc3339(text).value(); }

// Success gives the word "read", so a text that is wrongly accepted fails the comparison with a
// readable difference.
std::string state_read_error(std::string_view text) {
  auto r = read_state_file(text);
  return r ? std::string("read") : r.error().message();
}

TEST(InstalledApps, EmptyFileIsVersionOneWithNoApps) {
  auto state = read_state_file("{}");
  ASSERT_TRUE(state) << state.error().message();
  EXPECT_EQ(state->schema_version, 1u);
  EXPECT_TRUE(state->installed_apps.empty());
  // Both keys are written even when nothing is installed, and the text ends at the brace without a
  // line break.
  EXPECT_EQ(state_file_text(*state).value(), "{\n  \"schema_version\": 1,\n  \"installed_apps\": {}\n}");
  // A state built in code starts at version 1 too, so a new file and an empty one that was read
  // give the same text.
  EXPECT_EQ(state_file_text(LauncherState{}).value(), state_file_text(*state).value());
}

TEST(InstalledApps, FileLayoutAndReadBack) {
  LauncherState state;
  // The ids go in as b, ab, a and come out as a, ab, b, so the file's layout does not depend on
  // the order of installation.
  state.installed_apps["b"] = {"Bee", "/games/b", "2.0.0", at("2025-04-01T09:30:15.123Z"),
                               at("2025-04-01T09:30:15.123Z")};
  state.installed_apps["ab"] = {"Ab", "/games/ab", {}, at("2025-01-02T03:04:05Z"), at("2025-01-02T03:04:05.000001Z")};
  // Fractions are written with no digits, three or six as needed: .5 becomes .500, .000001 keeps
  // all six, and a whole second has none.
  state.installed_apps["a"] = {"A", "/games/a", "1.0", at("2024-12-31T23:59:59.5Z"), at("2025-01-01T00:00:00Z")};
  const std::string golden = R"({
  "schema_version": 1,
  "installed_apps": {
    "a": {
      "display_name": "A",
      "install_dir": "/games/a",
      "installed_version": "1.0",
      "installed_at": "2024-12-31T23:59:59.500Z",
      "last_updated_at": "2025-01-01T00:00:00Z"
    },
    "ab": {
      "display_name": "Ab",
      "install_dir": "/games/ab",
      "installed_version": null,
      "installed_at": "2025-01-02T03:04:05Z",
      "last_updated_at": "2025-01-02T03:04:05.000001Z"
    },
    "b": {
      "display_name": "Bee",
      "install_dir": "/games/b",
      "installed_version": "2.0.0",
      "installed_at": "2025-04-01T09:30:15.123Z",
      "last_updated_at": "2025-04-01T09:30:15.123Z"
    }
  }
})";
  EXPECT_EQ(state_file_text(state).value(), golden);
  // Reading the text back gives an equal state, so the null version and the microsecond survive
  // the round trip.
  EXPECT_EQ(read_state_file(golden).value(), state);
}

TEST(InstalledApps, ReadingRules) {
  // Any offset reads to the same UTC instant; a missing version reads as none;
  // unknown keys at both levels are dropped; a kept schema version stays.
  auto state = read_state_file(
      R"({"installed_apps":{"g":{"display_name":"G","install_dir":"/g","installed_at":"2025-04-01T09:30:15+00:00","last_updated_at":"2025-04-01T11:30:15.000+02:00","x":1},"h":{"display_name":"H","install_dir":"/h","installed_version":null,"installed_at":"2025-04-01T09:30:15Z","last_updated_at":"2025-04-01T09:30:15Z"}},"schema_version":7,"y":[]})");
  ASSERT_TRUE(state) << state.error().message();
  EXPECT_EQ(state->schema_version, 7u);
  const InstalledApp& g = state->installed_apps.at("g");
  const InstalledApp& h = state->installed_apps.at("h");
  EXPECT_EQ(g.installed_at, h.installed_at);
  // 11:30:15 at +02:00 is 09:30:15 UTC, the same instant that h gives with a Z.
  EXPECT_EQ(g.last_updated_at, h.installed_at);
  EXPECT_FALSE(g.installed_version);
  EXPECT_FALSE(h.installed_version);
  // 25 characters cover the opening brace, the version line and both line breaks.
  EXPECT_EQ(state_file_text(*state).value().substr(0, 25), "{\n  \"schema_version\": 7,\n");

  // A repeated game id keeps the later entry; a repeated key of a record is refused.
  auto twice = read_state_file(
      R"({"installed_apps":{"g":["A","/a",null,"2025-01-01T00:00:00Z","2025-01-01T00:00:00Z"],"g":["B","/b","1","2025-01-01T00:00:00Z","2025-01-01T00:00:00Z"]}})");
  ASSERT_TRUE(twice) << twice.error().message();
  EXPECT_EQ(twice->installed_apps.at("g").display_name, "B");
  // Column 36 is the end of the second key, so the repeat is refused before its value is looked
  // at.
  EXPECT_EQ(state_read_error(R"({"schema_version":1,"schema_version":1})"),
            "duplicate field `schema_version` at line 1 column 36");
  EXPECT_EQ(state_read_error(R"({"installed_apps":{"g":{"display_name":"G","display_name":"G"}}})"),
            "duplicate field `display_name` at line 1 column 57");

  // Column 103 is the brace that closes the inner record, not the file's. The absent
  // installed_version draws no complaint, but installed_at is required.
  EXPECT_EQ(
      state_read_error(
          R"({"installed_apps":{"g":{"display_name":"G","install_dir":"/g","last_updated_at":"2025-01-01T00:00:00Z"}}})"),
      "missing field `installed_at` at line 1 column 103");
  // In an array the place decides the meaning, so the version has to be there as null and all five
  // places are needed.
  EXPECT_EQ(state_read_error(R"({"installed_apps":{"g":["G","/g",null,"2025-01-01T00:00:00Z"]}})"),
            "invalid length 4, expected struct InstalledApp with 5 elements at line 1 column 61");
  EXPECT_EQ(state_read_error(R"({"installed_apps":{"g":["G","/g"]}})"),
            "invalid length 2, expected struct InstalledApp with 5 elements at line 1 column 33");
  EXPECT_EQ(state_read_error(R"("state")"),
            R"(invalid type: string "state", expected struct LauncherState at line 1 column 7)");
  EXPECT_EQ(state_read_error(R"({"installed_apps":{"g":7}})"),
            "invalid type: integer `7`, expected struct InstalledApp at line 1 column 24");
  EXPECT_EQ(state_read_error(R"({"installed_apps":{}} x)"), "trailing characters at line 1 column 23");
  // The text is 19 characters long, and the error sits at its end.
  EXPECT_EQ(state_read_error(R"({"installed_apps":{)"), "EOF while parsing an object at line 1 column 19");
  EXPECT_EQ(state_read_error(R"({"schema_version":-1})"),
            "invalid value: integer `-1`, expected u32 at line 1 column 20");
}

TEST(InstalledApps, MigratedEntriesArriveParsed) {
  // The older settings file hands its entries over as parsed values: no positions.
  auto parsed = records::parse(R"({"g":["G","/g",null,"2025-01-01T00:00:00Z","2025-01-01T00:00:00Z",1]})").value();
  auto apps = records::from_value<std::map<std::string, InstalledApp>>(parsed);
  ASSERT_FALSE(apps);
  // Too many elements get a different wording from too few, and the message ends without a line
  // and column because a parsed value no longer knows them.
  EXPECT_EQ(apps.error().message(), "invalid length 6, expected fewer elements in array");
}

TEST(InstalledApps, InstallFolderMustBeUnicode) {
  LauncherState state;
  // The byte 0xC3 opens a two-byte UTF-8 sequence that never gets its second byte. Writing then
  // fails as a whole instead of storing an altered folder.
  state.installed_apps["g"] = {"G", std::filesystem::path("/games/\xc3"), {}, {}, {}};
  EXPECT_EQ(state_file_text(state).error().message(), "path contains invalid UTF-8 characters");
}

}  // namespace
