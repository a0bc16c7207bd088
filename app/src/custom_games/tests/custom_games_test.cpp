// Custom games: the checks of the page's input against real files, and the
// edits of the settings record.
#include "custom_games/custom_games.hpp"

#include <filesystem>

#include <gtest/gtest.h>

#include "core/settings_store.hpp"
#include "custom_games/build.hpp"
#include "logging/capture.hpp"
#include "runtime/runtime.hpp"
#include "test-support/files.hpp"
#include "test-support/temp_env.hpp"

namespace {

namespace fs = std::filesystem;
using boundary::CustomGameInput;
using orvane::custom_games::build_custom_game;

// The members build on each other in declaration order: dir is taken from env, and exe from dir.
// They are destroyed in reverse, so the store and the runtime are gone before env is.
struct CustomGames : ::testing::Test {
  test_support::TempEnv env;
  logging::LogCapture logs;
  runtime::Runtime rt{2};
  orvane::core::SettingsStore settings{orvane_launcher_core::settings::Settings::defaults()};
  fs::path dir = env.root() / "games";
  std::string exe = (dir / "foo.exe").string();

  // The content "x" is arbitrary, as the checks ask only whether the path is an existing file. The
  // file noext serves the name taken from a stem without an extension, and work is a valid working
  // folder.
  CustomGames() {
    test_support::write_file(dir / "foo.exe", "x");
    test_support::write_file(dir / "noext", "x");
    fs::create_directories(dir / "work");
  }
  auto add(CustomGameInput in) { return rt.block_on(orvane::custom_games::add_custom_game(settings, std::move(in))); }
  auto update(std::string id, CustomGameInput in) {
    return rt.block_on(orvane::custom_games::update_custom_game(settings, std::move(id), std::move(in)));
  }
  // The names come in stored order, so one comparison checks both which games are there and where
  // they stand.
  std::vector<std::string> names() {
    std::vector<std::string> out;
    for (const auto& g : settings.lock_blocking()->custom_games) out.push_back(g.name);
    return out;
  }
};

TEST_F(CustomGames, ChecksComeInOrderWithTheirTexts) {
  const std::string missing = (dir / "missing.exe").string();
  const std::string folder = dir.string();
  struct Case {
    CustomGameInput input;
    std::string error;
  };
  // The fields are name, executable, arguments, working folder and environment. The first row
  // breaks two rules at once and must report the executable, which proves the order. U+3000 is
  // white space outside ASCII. The path of a folder given as executable, or of a file given as
  // working folder, counts as not existing, and messages quote the trimmed text.
  const Case cases[] = {
      {{"N", "   ", {}, "/nowhere", {}}, "Choose an executable"},
      {{"N", "\u3000\t", {}, {}, {}}, "Choose an executable"},
      {{"N", "game.exe", {}, {}, {}}, "game.exe is not an absolute path"},
      {{"N", " game.exe ", {}, {}, {}}, "game.exe is not an absolute path"},
      {{"N", missing, {}, {}, {}}, missing + " does not exist"},
      {{"N", folder, {}, {}, {}}, folder + " does not exist"},
      {{"N", exe, {}, "/nowhere", {}}, "Working directory /nowhere does not exist"},
      {{"N", exe, {}, " " + exe + " ", {}}, "Working directory " + exe + " does not exist"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    auto built = build_custom_game(c.input, "custom-0");
    ASSERT_FALSE(built);
    EXPECT_EQ(built.error(), c.error);
  }
}

TEST_F(CustomGames, InputIsTrimmedAndBlanksDropped) {
  auto built = build_custom_game(
      {"  ", "  " + exe + "\n", {" -fullscreen ", "", " "}, " ", {{"A", " v "}, {" ", "x"}, {"", "y"}}}, "custom-1");
  ASSERT_TRUE(built) << built.error();
  // The blank name becomes "foo", the stem of foo.exe. Of three arguments one is left, and the
  // blank working folder becomes nullopt. Only environment keys decide what is dropped: the value
  // " v " keeps its spaces, while the pairs with the keys " " and "" go.
  EXPECT_EQ(*built, (orvane_launcher_core::settings::CustomGame{
                        "custom-1", "foo", exe, {"-fullscreen"}, std::nullopt, {{"A", " v "}}}));
  const std::string work = (dir / "work").string();
  built = build_custom_game({" Mine ", exe, {}, " " + work + " ", {}}, "custom-2");
  ASSERT_TRUE(built) << built.error();
  EXPECT_EQ(built->name, "Mine");
  EXPECT_EQ(built->working_dir, fs::path(work));
  built = build_custom_game({"", (dir / "noext").string(), {}, {}, {}}, "custom-3");
  ASSERT_TRUE(built) << built.error();
  EXPECT_EQ(built->name, "noext");
}

TEST_F(CustomGames, EditsKeepOrderAndRefuseBeforeLooking) {
  auto first = add({"First", exe, {}, {}, {}});
  auto second = add({"Second", exe, {}, {}, {}});
  ASSERT_TRUE(first && second);
  EXPECT_NE(first->id, second->id);
  EXPECT_EQ(names(), (std::vector<std::string>{"First", "Second"}));

  // Validation comes before the id is looked up.
  auto refused = update("custom-unknown", {"X", "rel.exe", {}, {}, {}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "rel.exe is not an absolute path");
  // The same unknown id with a valid input now gets past the checks and fails at the lookup
  // instead.
  refused = update("custom-unknown", {"X", exe, {}, {}, {}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "No custom game with id custom-unknown");

  auto changed = update(first->id, {"Renamed", exe, {"-a"}, {}, {}});
  ASSERT_TRUE(changed);
  EXPECT_EQ(changed->id, first->id);
  EXPECT_EQ(names(), (std::vector<std::string>{"Renamed", "Second"}));
  // Just one record, although update ran three times: the two refused calls logged nothing.
  auto updated = logs.find("custom game updated");
  ASSERT_EQ(updated.size(), 1u);
  EXPECT_EQ(updated[0].field("id"), first->id);
  EXPECT_EQ(updated[0].field("name"), "Renamed");
  auto added = logs.find("custom game added");
  ASSERT_EQ(added.size(), 2u);
  EXPECT_EQ(added[0].field("exe"), exe);
}

TEST_F(CustomGames, AFailedSaveKeepsTheChangeInMemory) {
  const fs::path file = orvane_launcher_core::settings::settings_path();
  // Creating the inner folder makes the settings path itself a folder, so neither writing a file
  // there nor renaming one onto it can succeed.
  fs::create_directories(file / "blocked");  // a folder where the file goes
  auto added = add({"Kept", exe, {}, {}, {}});
  ASSERT_FALSE(added);
  // The text comes from the save's error code, so the test asks only that there is one.
  EXPECT_FALSE(added.error().empty());
  EXPECT_EQ(names(), std::vector<std::string>{"Kept"});
  EXPECT_TRUE(logs.find("custom game added").empty());
}

}  // namespace
