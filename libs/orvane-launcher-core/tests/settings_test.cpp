/*
 * Pins down the settings file: its exact text, the defaults for absent keys, the older forms still
 * accepted, and what happens when reading or writing fails. Text passes through from_file_text()
 * into a Settings record and back through to_file_text(), while load() and save() add the file
 * handling, the fallback to defaults and the warnings. Paths derive from environment variables, so
 * a TempEnv must exist before a test asks for a path or for defaults. Error texts are compared
 * literally, columns included, so a change of wording or of parse order shows up here.
 */
#include "orvane-launcher-core/settings.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "logging/capture.hpp"
#include "test-support/temp_env.hpp"

namespace {

namespace fs = std::filesystem;
namespace st = orvane_launcher_core::settings;
using st::Settings;

// Reads in binary so that comparisons see the exact bytes. A file that cannot be opened gives an
// empty string, not an error.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Replaces what is there and makes the parent folders first. The temporary stream closes at the
// end of the statement, so the text is in the file before the caller's next line.
void put(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// A settings file holding only the required key plus `extra` members.
std::string minimal(const std::string& extra = "") {
  // With no extra members the text is 33 characters long. Extra members begin at column 35, which
  // the column numbers expected in the tests below depend on.
  return R"({"default_install_dir": "/games")" + (extra.empty() ? "" : ", " + extra) + "}";
}

Settings parse_ok(const std::string& text) {
  auto s = st::from_file_text(text);
  // The message after << is evaluated only when the check fails, so error() is not called on a
  // parsed value.
  EXPECT_TRUE(s.has_value()) << text << " -> " << s.error().message();
  return s ? *s : Settings{};
}

std::string parse_err(const std::string& text) {
  auto s = st::from_file_text(text);
  EXPECT_FALSE(s.has_value()) << text;
  // An unexpected success yields an empty string, so the caller's comparison fails too and its
  // substr(0, n) stays valid.
  return s ? std::string() : s.error().message();
}

TEST(Settings, FirstStartWritesDefaultsInOrder) {
  test_support::TempEnv env;
  logging::LogCapture logs;
  Settings s = st::load();
  const fs::path file = env.program_files() / "Orvane Launcher" / "settings.json";
  ASSERT_EQ(st::settings_path(), file);
  const fs::path ugc = env.root() / "home/.local/state/Orvane/UGC";
  EXPECT_EQ(s.ugc_cache_dir, ugc);
  // Key order, two-space indent and the missing final newline are all part of the check. Empty
  // game_shortcuts and an unset dev_api_base_url do not appear. The paths are joined in without
  // escaping, which works as long as the temporary root holds no quote or backslash.
  const std::string expected =
      "{\n"
      "  \"schema_version\": 2,\n"
      "  \"default_install_dir\": \"" +
      (file.parent_path() / "library").string() +
      "\",\n"
      "  \"ugc_cache_dir\": \"" +
      ugc.string() +
      "\",\n"
      "  \"bandwidth_cap_bytes_per_sec\": null,\n"
      "  \"pause_during_gameplay\": false,\n"
      "  \"selected_branches\": {},\n"
      "  \"selected_profiles\": {},\n"
      "  \"launch_overrides\": {},\n"
      "  \"custom_games\": [],\n"
      "  \"notifications\": {\n"
      "    \"update_available\": true,\n"
      "    \"download_complete\": true\n"
      "  },\n"
      "  \"log_level\": \"info\",\n"
      "  \"dev_mode\": false,\n"
      "  \"session_channel_enabled\": false,\n"
      "  \"allowed_projects\": [],\n"
      "  \"steamvr_library\": true,\n"
      "  \"desktop_shortcuts\": true,\n"
      "  \"start_menu_shortcuts\": true\n"
      "}";
  EXPECT_EQ(slurp(file), expected);
  EXPECT_FALSE(fs::exists(st::settings_path().string() + ".tmp"));
  // Creating the file on a first start is normal and must log nothing.
  EXPECT_TRUE(logs.events().empty());
  // Loading it again reads the same record back.
  EXPECT_EQ(st::load(), s);
}

TEST(Settings, AbsentKeysTakeTheirDefaults) {
  test_support::TempEnv env;
  Settings s = parse_ok(minimal());
  Settings d = Settings::defaults();
  EXPECT_EQ(s.default_install_dir, fs::path("/games"));
  EXPECT_EQ(s.ugc_cache_dir, d.ugc_cache_dir);
  EXPECT_EQ(s.schema_version, 2u);
  EXPECT_EQ(s.bandwidth_cap_bytes_per_sec, std::nullopt);
  EXPECT_FALSE(s.pause_during_gameplay);
  EXPECT_TRUE(s.launch_overrides.empty());
  EXPECT_EQ(s.notifications, st::NotificationSettings{});
  EXPECT_EQ(s.log_level, "info");
  EXPECT_FALSE(s.dev_mode);
  // The one key whose absence differs from a new file.
  EXPECT_TRUE(s.session_channel_enabled);
  EXPECT_TRUE(s.steamvr_library && s.desktop_shortcuts && s.start_menu_shortcuts);
  EXPECT_TRUE(s.game_shortcuts.empty());
  // Once read, the value that came from absence is written out as true, so the next load no longer
  // depends on the key being missing.
  auto text = st::to_file_text(s);
  ASSERT_TRUE(text);
  EXPECT_NE(text->find("\"session_channel_enabled\": true"), std::string::npos);

  // A missing key is noticed only when the object ends, so the position is that of the closing
  // brace, the 21st character.
  EXPECT_EQ(parse_err(R"({"schema_version": 2})"), "missing field `default_install_dir` at line 1 column 21");
  // Older keys are dropped; a null developer endpoint is none and left out.
  Settings old = parse_ok(minimal(R"("installed_apps": {"a": {"x": [1, {"y": 2}]}}, "dev_api_base_url": null)"));
  text = st::to_file_text(old);
  ASSERT_TRUE(text);
  EXPECT_EQ(text->find("installed_apps"), std::string::npos);
  EXPECT_EQ(text->find("dev_api_base_url"), std::string::npos);
  EXPECT_EQ(text->back(), '}');
}

TEST(Settings, FileFormFaults) {
  test_support::TempEnv env;
  // The position is the end of the second key: extra members start at column 35, the second
  // "dev_mode" starts at 53 and its closing quote is at 62.
  EXPECT_EQ(parse_err(minimal(R"("dev_mode": true, "dev_mode": false)")),
            "duplicate field `dev_mode` at line 1 column 62");
  // Both older spellings fill one field, so using the two together is a repeat, reported under the
  // first name whichever was written. The first 42 characters cover the message without its
  // position.
  EXPECT_EQ(parse_err(minimal(R"("bandwidth_cap_mb_per_sec": 1, "bandwidth_cap_mbps": 1)")).substr(0, 42),
            "duplicate field `bandwidth_cap_mb_per_sec`");
  // A byte order mark is not skipped; it fails as the first character of the value.
  EXPECT_EQ(parse_err("\xEF\xBB\xBF" + minimal()), "expected value at line 1 column 1");
  // The object takes 33 columns and the space one more, so x stands at 35. Whitespace alone after
  // the object is accepted, as the next check shows.
  EXPECT_EQ(parse_err(minimal() + " x"), "trailing characters at line 1 column 35");
  EXPECT_TRUE(st::from_file_text(minimal() + " \t\r\n").has_value());
  EXPECT_EQ(parse_err(minimal(R"("log_level": 3)")).substr(0, 47), "invalid type: integer `3`, expected a string at");
  // The array form must reach default_install_dir; the rest take their defaults.
  EXPECT_EQ(parse_err("[2]"), "invalid length 1, expected struct Settings with 20 elements at line 1 column 3");
  // Elements fill the fields in declaration order, so 7 becomes the schema version and is kept as
  // given. The session channel is on here too, as with an absent key in the object form.
  Settings a = parse_ok(R"([7, "/g"])");
  EXPECT_EQ(a.schema_version, 7u);
  EXPECT_EQ(a.default_install_dir, fs::path("/g"));
  EXPECT_TRUE(a.session_channel_enabled);
}

TEST(Settings, LegacyMegabyteCapConverts) {
  test_support::TempEnv env;
  struct Case {
    std::string members;
    std::optional<std::uint64_t> cap;
  };
  // The older cap is multiplied by 1,000,000 and held at the 64-bit maximum instead of wrapping.
  // 18446744073709 still fits, as 18446744073709000000, while 18446744073710 would pass
  // 18446744073709551615 and is clamped to it. A byte cap that is set wins over the older key, but
  // a null one gives way to it.
  const Case cases[] = {
      {R"("bandwidth_cap_mb_per_sec": 5)", 5'000'000},
      {R"("bandwidth_cap_mbps": 5)", 5'000'000},
      {R"("bandwidth_cap_bytes_per_sec": null, "bandwidth_cap_mb_per_sec": 5)", 5'000'000},
      {R"("bandwidth_cap_mb_per_sec": 18446744073709551615)", 18446744073709551615ull},
      {R"("bandwidth_cap_mb_per_sec": 18446744073709)", 18446744073709000000ull},
      {R"("bandwidth_cap_mb_per_sec": 18446744073710)", 18446744073709551615ull},
      {R"("bandwidth_cap_bytes_per_sec": 77, "bandwidth_cap_mb_per_sec": 5)", 77},
      {R"("bandwidth_cap_mb_per_sec": null)", std::nullopt},
  };
  for (const auto& c : cases) {
    put(st::settings_path(), minimal(c.members));
    Settings s = st::load();
    EXPECT_EQ(s.bandwidth_cap_bytes_per_sec, c.cap) << c.members;
    // load() clears the older field after converting it, so the cap lives in one place and a later
    // change to the byte cap cannot be overridden by it.
    EXPECT_EQ(s.bandwidth_cap_mb_per_sec, std::nullopt);
    // The file is not rewritten by loading; the legacy key never is written.
    EXPECT_EQ(slurp(st::settings_path()), minimal(c.members));
    auto text = st::to_file_text(s);
    ASSERT_TRUE(text);
    EXPECT_EQ(text->find("bandwidth_cap_mb"), std::string::npos);
  }
}

TEST(Settings, UnreadableFileIsKeptThenMovedAsideBySave) {
  test_support::TempEnv env;
  logging::LogCapture logs;
  const fs::path file = st::settings_path();
  // Valid JSON without the required key: it counts as unreadable just as broken syntax would. The
  // position, 64, is the final brace.
  const std::string broken = R"({"custom_games": [{"id": "g", "name": "G", "executable": "/g"}]})";
  put(file, broken);
  Settings s = st::load();
  EXPECT_EQ(s, Settings::defaults());
  auto warned = logs.find("settings.json could not be parsed - falling back to defaults (existing file left in place)");
  ASSERT_EQ(warned.size(), 1u);
  EXPECT_EQ(warned[0].level, logging::Level::warn);
  EXPECT_EQ(warned[0].target, "orvane_launcher_core::settings");
  EXPECT_EQ(warned[0].field("e"),
            "parse " + file.string() + ": missing field `default_install_dir` at line 1 column 64");
  EXPECT_EQ(slurp(file), broken);

  // Differs from the defaults on purpose: the load after saving must return this value, which a
  // silent fallback to defaults would not.
  s.dev_mode = true;
  ASSERT_TRUE(st::save(s));
  auto moved = logs.find("unreadable settings.json moved aside before saving");
  ASSERT_EQ(moved.size(), 1u);
  // The name carries a time stamp taken while saving, so the path is read from the log entry
  // instead of being predicted.
  const fs::path aside = *moved[0].field("moved_to");
  EXPECT_EQ(aside.parent_path(), file.parent_path());
  EXPECT_EQ(aside.filename().string().rfind("settings.json.unreadable-", 0), 0u);
  EXPECT_EQ(slurp(aside), broken);
  EXPECT_EQ(st::load(), s);
  // Only the first save moves a file aside.
  ASSERT_TRUE(st::save(s));
  // The capture holds both saves, so a count still at one means the second save found a readable
  // file and moved nothing.
  EXPECT_EQ(logs.find("unreadable settings.json moved aside before saving").size(), 1u);

  // The time is given in seconds and written in UTC without separators: 1,700,000,000 becomes
  // 2023-11-14 22:13:20.
  EXPECT_EQ(st::unreadable_path("/r/settings.json", 1'700'000'000),
            fs::path("/r/settings.json.unreadable-20231114T221320Z"));
}

TEST(Settings, SaveErrorsCarryTheirContext) {
  test_support::TempEnv env;
  Settings s = Settings::defaults();
  // A leftover temporary file from an earlier failed save is simply replaced.
  const fs::path file = env.root() / "a" / "settings.json";
  put(file.string() + ".tmp", "half");
  ASSERT_TRUE(st::write_atomic(file, s));
  EXPECT_FALSE(fs::exists(file.string() + ".tmp"));
  EXPECT_EQ(st::from_file_text(slurp(file)), s);

  // A bare file name has no folder part, and the write is refused instead of falling back to the
  // current folder.
  auto no_parent = st::write_atomic("settings.json", s);
  ASSERT_FALSE(no_parent);
  EXPECT_EQ(no_parent.error().message(), "path has no parent: settings.json");

  // A regular file stands where a folder is needed, so creating the folder fails. The message
  // names the whole folder asked for, not the component that blocked it.
  put(env.root() / "blocker", "x");
  auto no_dir = st::write_atomic(env.root() / "blocker" / "sub" / "settings.json", s);
  ASSERT_FALSE(no_dir);
  EXPECT_EQ(no_dir.error().message(), "create dir " + (env.root() / "blocker" / "sub").string());

  // A folder sits at the target path, so the temporary file can be written but the rename over it
  // fails. message() gives just the step; the system's own reason is found through chain().
  fs::create_directories(env.root() / "b" / "settings.json");
  put(env.root() / "b" / "settings.json" / "keep", "x");
  auto no_rename = st::write_atomic(env.root() / "b" / "settings.json", s);
  ASSERT_FALSE(no_rename);
  EXPECT_EQ(no_rename.error().message(), "rename tmp file to " + (env.root() / "b" / "settings.json").string());
  EXPECT_NE(no_rename.error().chain().find("os error"), std::string::npos);

  Settings bad = s;
  // The byte 0xff never occurs in valid UTF-8, so this path can exist on disk but has no form in
  // JSON, and writing stops at serialization.
  bad.ugc_cache_dir = std::string("/x/\xff");
  auto no_json = st::write_atomic(file, bad);
  ASSERT_FALSE(no_json);
  EXPECT_EQ(no_json.error().chain(), "serialize json: path contains invalid UTF-8 characters");

  // Something that exists but cannot be read is an error, never "missing".
  auto dir = st::read_file(env.root() / "b" / "settings.json");
  ASSERT_TRUE(std::holds_alternative<st::SettingsError>(dir));
  EXPECT_EQ(std::get<st::SettingsError>(dir).message(), "read " + (env.root() / "b" / "settings.json").string());
  // The two outcomes must stay apart because load() writes a new file when there is none.
  EXPECT_TRUE(std::holds_alternative<st::Missing>(st::read_file(env.root() / "none.json")));
}

TEST(Settings, FailedInitialWriteRunsOnDefaults) {
  test_support::TempEnv env;
  logging::LogCapture logs;
  put(env.root() / "pf", "not a folder");
  // Must be set before load(), as the settings path is built from it. With a regular file in that
  // place the launcher's folder cannot be made, and load() still returns usable defaults.
  env.set("ProgramFiles", (env.root() / "pf").string());
  EXPECT_EQ(st::load(), Settings::defaults());
  auto warned = logs.find("could not write initial settings.json - using in-memory defaults only");
  ASSERT_EQ(warned.size(), 1u);
  // Finding the prefix at position 0 means the field starts with it; the system's reason after the
  // colon is left unchecked.
  EXPECT_EQ(warned[0].field("e")->rfind("create dir " + (env.root() / "pf" / "Orvane Launcher").string() + ": ", 0),
            0u);
}

TEST(SettingsMembers, LaunchOverrideEntries) {
  test_support::TempEnv env;
  using LO = st::LaunchOverrides;
  struct Case {
    std::string entry;
    st::ProfileOverrides expected;
  };
  // An entry is first read as a map from profile to overrides, and as one bare record under the
  // empty profile name if that fails. So {"env": {"A": "1"}} is a profile called env whose unknown
  // key A is ignored. {"default": {"args": "x"}} fails as a map because args is no list, then
  // passes as a bare record whose unknown key default is ignored, leaving empty overrides.
  const Case cases[] = {
      {R"({"args": ["-x"]})", {{"", LO{{"-x"}, {}, {}, {}}}}},
      {R"({"default": {"extra_args": ["-x"]}})", {{"default", LO{{"-x"}, {}, {}, {}}}}},
      {R"({"env": {"A": "1"}})", {{"env", LO{}}}},
      {R"({"default": {"args": "x"}})", {{"", LO{}}}},
      {R"({"p": {"working_dir": null, "executable": "/e", "env": {"b": "2", "A": "1"}}})",
       {{"p", LO{{}, {{"A", "1"}, {"b", "2"}}, {}, "/e"}}}},
      {R"({})", {}},
  };
  for (const auto& c : cases) {
    Settings s = parse_ok(minimal(R"("launch_overrides": {"app": )" + c.entry + "}"));
    // Checked before the lookup because operator[] would add a missing app and hide that it was
    // lost. An empty entry still keeps its app key.
    ASSERT_EQ(s.launch_overrides.count("app"), 1u) << c.entry;
    EXPECT_EQ(s.launch_overrides["app"], c.expected) << c.entry;
  }
  // Each of these fails in both readings. The error then says only that neither form matched, so
  // the repeated args name is checked on the record itself further down.
  for (const char* bad : {R"({"args": "x"})", R"("text")", R"({"args": ["a"], "extra_args": ["b"]})"}) {
    std::string err = parse_err(minimal(std::string(R"("launch_overrides": {"app": )") + bad + "}"));
    EXPECT_EQ(err.substr(0, 54), "data did not match any variant of untagged enum Entry ") << bad;
  }
  // Written per profile; absent working_dir and executable left out.
  Settings s = parse_ok(minimal(R"("launch_overrides": {"app": {"args": ["-x"], "working_dir": null}})"));
  // A bare record is not written back in its old shape: it moves under the empty profile name, and
  // a null working_dir counts as absent.
  EXPECT_EQ(records::to_text(s.launch_overrides["app"][""]).value(), R"({"args":["-x"],"env":{}})");
  auto text = st::to_file_text(s);
  ASSERT_TRUE(text);
  EXPECT_NE(
      text->find("  \"launch_overrides\": {\n    \"app\": {\n      \"\": {\n        \"args\": [\n          \"-x\"\n"
                 "        ],\n        \"env\": {}\n      }\n    }\n  },\n"),
      std::string::npos)
      << *text;
  // The record alone: both names of args at once are refused.
  auto dup = records::from_text<LO>(R"({"args":["a"],"extra_args":["b"]})");
  ASSERT_FALSE(dup);
  EXPECT_EQ(dup.error().reason(), "duplicate field `args`");
}

TEST(SettingsMembers, CustomGamesNotificationsShortcutsProjects) {
  test_support::TempEnv env;
  EXPECT_EQ(parse_err(minimal(R"("custom_games": [{"id": "g", "executable": "/g"}])")).substr(0, 22),
            "missing field `name` a");
  // The raw string holds a JSON escape, so the stored path has a single backslash. The unknown
  // member x is dropped, while empty args and env are written out.
  Settings g = parse_ok(minimal(R"("custom_games": [{"id": "g", "name": "G", "executable": "C:\\g.exe", "x": 1}])"));
  ASSERT_EQ(g.custom_games.size(), 1u);
  EXPECT_EQ(records::to_text(g.custom_games[0]).value(),
            R"({"id":"g","name":"G","executable":"C:\\g.exe","args":[],"env":{}})");

  EXPECT_EQ(parse_ok(minimal(R"("notifications": {})")).notifications, st::NotificationSettings{});
  // A member left out of the object keeps its own default, so update_available stays on while
  // download_complete is turned off.
  EXPECT_EQ(parse_ok(minimal(R"("notifications": {"download_complete": false})")).notifications,
            (st::NotificationSettings{true, false}));

  // A choice is a bare word, except placed, which is an object because it carries the path. An
  // empty record means unplaced for both shortcuts, and both are then written out explicitly.
  Settings sc = parse_ok(minimal(
      R"("game_shortcuts": {"a": {}, "b": {"desktop": {"placed": {"path": "/d/b.desktop"}}, "start_menu": "deleted"}})"));
  EXPECT_EQ(sc.game_shortcuts["a"], st::GameShortcuts{});
  EXPECT_EQ(sc.game_shortcuts["b"].desktop, st::ShortcutChoice(st::ShortcutPlaced{"/d/b.desktop"}));
  EXPECT_EQ(sc.game_shortcuts["b"].start_menu, st::ShortcutChoice(st::ShortcutDeleted{}));
  EXPECT_EQ(
      records::to_text(sc.game_shortcuts).value(),
      R"({"a":{"desktop":"unplaced","start_menu":"unplaced"},"b":{"desktop":{"placed":{"path":"/d/b.desktop"}},"start_menu":"deleted"}})");
  EXPECT_EQ(st::from_file_text(*st::to_file_text(sc)), sc);
  // The bare word placed is refused since it would have no path; this differs from an unknown
  // word, whose error lists the accepted ones.
  EXPECT_EQ(parse_err(minimal(R"("game_shortcuts": {"a": {"desktop": "placed"}})")).substr(0, 50),
            "invalid type: unit variant, expected struct varian");
  EXPECT_EQ(parse_err(minimal(R"("game_shortcuts": {"a": {"desktop": "gone"}})")).substr(0, 73),
            "unknown variant `gone`, expected one of `unplaced`, `placed`, `deleted` a");

  Settings p = parse_ok(minimal(R"("allowed_projects": [{"projectPath": "/p", "signer": "S", "addedAt": 100}])"));
  ASSERT_EQ(p.allowed_projects.size(), 1u);
  const auto& ap = p.allowed_projects[0];
  // Without expiresAt the approval lasts 2,592,000 after addedAt, end excluded: added at 100, it
  // holds at 2,592,099 and has lapsed at 2,592,100. The derived end is not written to the file.
  EXPECT_TRUE(ap.is_valid_at(100 + 2'592'000 - 1));
  EXPECT_FALSE(ap.is_valid_at(100 + 2'592'000));
  EXPECT_EQ(records::to_text(ap).value(), R"({"projectPath":"/p","signer":"S","addedAt":100})");
  st::AllowedProject full{"/p", "P", "S", "tool", -5, 50, 7};
  EXPECT_EQ(
      records::to_text(full).value(),
      R"({"projectPath":"/p","projectName":"P","signer":"S","imageName":"tool","addedAt":-5,"expiresAt":50,"lastUsedAt":7})");
  // An explicit expiresAt replaces the derived end, which would be 2,591,995 for addedAt -5. The
  // end is excluded here too, so 49 passes and 50 does not.
  EXPECT_TRUE(full.is_valid_at(49));
  EXPECT_FALSE(full.is_valid_at(50));
  EXPECT_EQ(parse_err(minimal(R"("allowed_projects": [{"projectPath": "/p", "addedAt": 1}])")).substr(0, 24),
            "missing field `signer` a");
}

TEST(Settings, AccessorsAndPruning) {
  test_support::TempEnv env;
  Settings s = Settings::defaults();
  EXPECT_EQ(s.selected_branch("a", "main"), "main");
  EXPECT_TRUE(s.launch_overrides_for("a").empty());
  EXPECT_EQ(s.selected_profile("a"), std::nullopt);
  // Two games share an id to show that lookup returns the first in list order. Ids are matched by
  // exact case, and an unknown id gives a null pointer.
  s.custom_games = {{"x", "first", "/1", {}, {}, {}}, {"x", "second", "/2", {}, {}, {}}};
  ASSERT_NE(s.custom_game("x"), nullptr);
  EXPECT_EQ(s.custom_game("x")->name, "first");
  EXPECT_EQ(s.custom_game("X"), nullptr);

  s.launch_overrides["a"] = {{"a", {}}, {"b", {}}, {"custom", {}}, {"", {}}};
  s.selected_profiles["a"] = "custom";
  s.selected_branches["a"] = "beta";
  EXPECT_EQ(s.selected_branch("a", "main"), "beta");
  // The accessor returns a copy, so changing it leaves the settings alone; edits have to go
  // through launch_overrides.
  auto copy = s.launch_overrides_for("a");
  copy.clear();
  EXPECT_EQ(s.launch_overrides["a"].size(), 4u);

  const std::set<std::string, std::less<>> only_a = {"a"};
  // Overrides for b go because b is not in the set, while the empty name and custom are kept
  // although they are not in it either. The selected profile gets no such exception: custom is not
  // listed, so the selection is cleared. The result tells whether something changed, hence false
  // on the second call.
  EXPECT_TRUE(s.prune_launch_settings("a", only_a));
  EXPECT_EQ(s.launch_overrides["a"], (st::ProfileOverrides{{"", {}}, {"a", {}}, {"custom", {}}}));
  EXPECT_EQ(s.selected_profile("a"), std::nullopt);
  EXPECT_FALSE(s.prune_launch_settings("a", only_a));

  s.launch_overrides["e"] = {};
  s.selected_profiles["e"] = "a";
  // An app with no overrides left loses its map entry, yet this alone does not count as a change.
  // The selection stays because a is in the set.
  EXPECT_FALSE(s.prune_launch_settings("e", only_a));
  EXPECT_FALSE(s.launch_overrides.contains("e"));
  EXPECT_EQ(s.selected_profile("e"), "a");
}

}  // namespace
