// The installed-apps registry on disk: state.json, the move from
// settings.json, and the views commands get.
#include "state/launcher_state.hpp"

#include <fmt/core.h>
#include <gtest/gtest.h>

#include "install_dir/install_dir.hpp"
#include "logging/capture.hpp"
#include "orvane-launcher-core/paths.hpp"
#include "runtime/runtime.hpp"
#include "test-support/files.hpp"
#include "test-support/temp_env.hpp"

namespace {
namespace fs = std::filesystem;
namespace paths = orvane_launcher_core::paths;
using orvane::state::InstalledApp;
using orvane::state::LauncherState;
using orvane::state::installed_apps;
using orvane::state::load_state;
using orvane::state::read_state_at;
using orvane::state::register_installed_app;
using orvane::state::state_path;
using orvane::state::unregister_installed_app;
using test_support::read_file;
using test_support::write_file;

// Looked up in the captured log, so both must match the wording the code logs. A check for zero
// lines would pass unnoticed after a rewording.
constexpr std::string_view migrated = "migrated installed-apps registry from settings.json into state.json";
constexpr std::string_view unparsable = "state.json could not be parsed - falling back to empty state";

// Builds one registry entry; the name also becomes the folder, so "a" lives in /games/a. Without
// `installed_at` the entry cannot be parsed, which the tests use to spoil a whole registry.
std::string app_json(std::string_view name, bool with_installed_at = true) {
  return fmt::format(
      R"({{"display_name":"{}","install_dir":"/games/{}","installed_version":"1.0",{}"last_updated_at":"2025-04-01T09:30:15+02:00"}})",
      name, name, with_installed_at ? R"("installed_at":"2025-04-01T09:30:15.5Z",)" : "");
}

// The iterator throws if the library folder does not exist, so call this only once something has
// been written there.
std::vector<fs::path> unreadable_copies() {
  std::vector<fs::path> out;
  for (const auto& e : fs::directory_iterator(paths::default_library_dir()))
    if (e.path().filename().string().starts_with("state.json.unreadable-")) out.push_back(e.path());
  return out;
}

// Each case removes state.json first, because the move from settings.json happens only while that
// file is absent.
TEST(InstalledAppsRegistry, FirstStartMovesTheSettingsRegistryOver) {
  test_support::TempEnv env;
  logging::LogCapture logs;
  // Nothing at all: an empty registry is written.
  EXPECT_TRUE(load_state().installed_apps.empty());
  // Pins the exact bytes: two-space indent, the schema version, and no newline at the end.
  EXPECT_EQ(read_file(state_path()), "{\n  \"schema_version\": 1,\n  \"installed_apps\": {}\n}");
  fs::remove(state_path());

  const std::string settings = R"({"schema_version":2,"default_install_dir":"/g","installed_apps":{"b":)" +
                               app_json("b") + R"(,"a":)" + app_json("a") + "}}";
  write_file(paths::settings_path(), settings);
  auto state = load_state();
  ASSERT_EQ(state.installed_apps.size(), 2u);
  EXPECT_EQ(state.installed_apps.at("a").install_dir, "/games/a");
  // Reading the file back shows the move was saved, not just held in memory.
  EXPECT_EQ(read_state_at(state_path()).value(), state);
  ASSERT_EQ(logs.find(migrated).size(), 1u);
  EXPECT_EQ(logs.find(migrated)[0].field("count"), "2");
  // The move copies: settings.json keeps its registry, byte for byte.
  EXPECT_EQ(read_file(paths::settings_path()), settings);

  // One entry without `installed_at`: nothing moves, nothing is said.
  fs::remove(state_path());
  write_file(paths::settings_path(),
             R"({"installed_apps":{"a":)" + app_json("a") + R"(,"b":)" + app_json("b", false) + "}}");
  EXPECT_TRUE(load_state().installed_apps.empty());
  // The capture gathers lines over the whole test, so a count still at 1 means this load logged no
  // move.
  EXPECT_EQ(logs.find(migrated).size(), 1u);
  // The failed move still leaves a valid, empty state.json behind.
  EXPECT_EQ(read_state_at(state_path()).value(), LauncherState{});
}

TEST(InstalledAppsRegistry, UnreadableFileIsKeptAsideAtTheNextSave) {
  test_support::TempEnv env;
  logging::LogCapture logs;
  // The state file has a broken entry while settings.json below has a good one, so a wrongly made
  // move would show up as an installed app.
  const std::string bad = R"({"installed_apps":{"a":)" + app_json("a", false) + "}}";
  write_file(state_path(), bad);
  write_file(paths::settings_path(), R"({"installed_apps":{"a":)" + app_json("a") + "}}");
  auto state = load_state();
  EXPECT_TRUE(state.installed_apps.empty());
  ASSERT_EQ(logs.find(unparsable).size(), 1u);
  EXPECT_NE(logs.find(unparsable)[0].field("e")->find("missing field `installed_at`"), std::string::npos);
  EXPECT_EQ(logs.find(migrated).size(), 0u);  // a present file is never migrated over
  // Loading only reads: the bad file stays in place, and no copy is made until something is saved.
  EXPECT_EQ(read_file(state_path()), bad);
  EXPECT_TRUE(unreadable_copies().empty());

  // The first save has to set the bad file aside before it writes the new one, or the user's old
  // data would be lost.
  ASSERT_TRUE(register_installed_app(state, "g", "Game", "/games/g", "2.0"));
  const auto aside = unreadable_copies();
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(read_file(aside[0]), bad);
  auto now = read_state_at(state_path());
  ASSERT_TRUE(now) << now.error().chain();
  // Only the new game is there; nothing is recovered from the unreadable file.
  EXPECT_EQ(now->installed_apps.size(), 1u);
  // Only the first save moves anything.
  ASSERT_TRUE(unregister_installed_app(state, "g"));
  EXPECT_EQ(unreadable_copies().size(), 1u);
}

TEST(InstalledAppsRegistry, RegisterAndUnregister) {
  test_support::TempEnv env;
  LauncherState state;
  ASSERT_TRUE(register_installed_app(state, "g", "Game", "/games/g", "1.0"));
  // Copied, because the second registration changes the entry in the map.
  const InstalledApp first = state.installed_apps.at("g");
  EXPECT_EQ(first.installed_at, first.last_updated_at);

  // Registering a known id updates it: name and folder are replaced, a missing version keeps
  // "1.0", and the install time stays. The update time must be strictly later, so the clock has to
  // tell the two calls apart.
  ASSERT_TRUE(register_installed_app(state, "g", "Game 2", "/games/g2", std::nullopt));
  const InstalledApp second = state.installed_apps.at("g");
  EXPECT_EQ(second.display_name, "Game 2");
  EXPECT_EQ(second.install_dir, "/games/g2");
  EXPECT_EQ(second.installed_version, "1.0");
  EXPECT_EQ(second.installed_at, first.installed_at);
  EXPECT_GT(second.last_updated_at, first.last_updated_at);
  EXPECT_EQ(read_state_at(state_path()).value(), state);

  // With the file gone, its return shows that unregistering an unknown id still saves.
  fs::remove(state_path());
  ASSERT_TRUE(unregister_installed_app(state, "unknown"));
  EXPECT_EQ(read_state_at(state_path()).value(), state);
  ASSERT_TRUE(unregister_installed_app(state, "g"));
  EXPECT_TRUE(read_state_at(state_path()).value().installed_apps.empty());

  // A save that cannot write keeps the change in memory and says why.
  fs::remove_all(paths::default_library_dir());
  // A plain file at the folder's path makes creating the directory fail, which stops the save.
  write_file(paths::default_library_dir(), "a file where the folder goes");
  auto failed = register_installed_app(state, "h", "H", "/games/h", std::nullopt);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(), "save state after register");
  // The outer message names the operation; the next link names the step that failed.
  EXPECT_EQ(failed.error().links().at(1), "create dir " + paths::default_library_dir().string());
  EXPECT_TRUE(state.installed_apps.contains("h"));
}

TEST(InstalledAppsRegistry, ViewsReadTheDisk) {
  test_support::TempEnv env;
  LauncherState state;
  const fs::path there = env.root() / "games" / "there";
  write_file(there / "a.bin", "12345");
  write_file(there / "sub" / "b.bin", "678");
  ASSERT_TRUE(register_installed_app(state, "there", "There", there, "1"));
  ASSERT_TRUE(register_installed_app(state, "gone", "Gone", env.root() / "games" / "gone", std::nullopt));
  // Views come in order of id, not of registration: "gone" is first though it was added second.
  const auto views = installed_apps(state);
  ASSERT_EQ(views.size(), 2u);
  EXPECT_EQ(views[0].app_id, "gone");
  EXPECT_FALSE(views[0].exists);
  // A missing folder has no size at all, which differs from a size of 0.
  EXPECT_EQ(views[0].size_bytes, std::nullopt);
  EXPECT_EQ(views[1].app_id, "there");
  EXPECT_TRUE(views[1].exists);
  // 5 bytes in a.bin and 3 in sub/b.bin: subfolders count.
  EXPECT_EQ(views[1].size_bytes, 8u);
  EXPECT_EQ(views[1].installed_version, "1");
  EXPECT_EQ(views[1].installed_at, state.installed_apps.at("there").installed_at);
}

// A registered id gets its recorded folder if that is a proper one; a new id gets a cleaned-up
// name under the library, with a numbered suffix when the folder would clash with another game's.
TEST(InstalledAppsRegistry, InstallFolderOfAGame) {
  test_support::TempEnv env;
  runtime::Runtime rt(2);
  auto settings = orvane_launcher_core::settings::Settings::defaults();
  settings.default_install_dir = "/library";
  const orvane::core::SettingsStore settings_store(settings);
  LauncherState registry;
  registry.installed_apps["known"] = InstalledApp{"Known", "/elsewhere/known", {}, {}, {}};
  // Entries a damaged or edited state.json may hold.
  registry.installed_apps["lib"] = InstalledApp{"Lib", "/library", {}, {}, {}};
  registry.installed_apps["above"] = InstalledApp{"Above", "/", {}, {}, {}};
  registry.installed_apps["relative"] = InstalledApp{"Relative", "games/relative", {}, {}, {}};
  // Games whose folders other ids name too.
  registry.installed_apps["a_b"] = InstalledApp{"A", "/library/a_b", {}, {}, {}};
  registry.installed_apps["a_b-2"] = InstalledApp{"A2", "/library/a_b-2", {}, {}, {}};
  registry.installed_apps["Spiel-\u00e4"] = InstalledApp{"Spiel", "/library/Spiel-_", {}, {}, {}};
  // Sits inside /library/game_, so that folder is in use although no entry names it directly.
  registry.installed_apps["inner"] = InstalledApp{"Inner", "/library/game_/data", {}, {}, {}};
  const orvane::core::InstalledStore installed(registry);
  auto install_dir_for = [&](std::string id) {
    return rt.block_on(orvane::install_dir::install_dir_for(installed, settings_store, std::move(id)));
  };
  EXPECT_EQ(install_dir_for("known"), fs::path("/elsewhere/known"));
  EXPECT_EQ(install_dir_for("new game"), fs::path("/library/new_game"));
  // Each of the six characters after the "a" becomes an underscore, so the path cannot climb out
  // of the library.
  EXPECT_EQ(install_dir_for("a/../.."), fs::path("/library/a______"));
  // A folder that is, or holds, another game's gets a suffix of its own.
  EXPECT_EQ(install_dir_for("a_b"), fs::path("/library/a_b"));
  // The dot turns into an underscore; a_b and a_b-2 both belong to others, so the first free
  // number is 3.
  EXPECT_EQ(install_dir_for("a.b"), fs::path("/library/a_b-3"));
  // The umlaut is two bytes in UTF-8 but gives one underscore, and that name is already held by
  // the id with the other umlaut.
  EXPECT_EQ(install_dir_for("Spiel-\u00f6"), fs::path("/library/Spiel-_-2"));
  EXPECT_EQ(install_dir_for("game."), fs::path("/library/game_-2"));
  // Same answer as the line before: a lookup reserves nothing, and the trailing space is replaced
  // rather than trimmed.
  EXPECT_EQ(install_dir_for("game "), fs::path("/library/game_-2"));

  using enum orvane::install_dir::InstallDirFailure;
  // The first four ids fail on the id itself. The last three are registered, but their recorded
  // folder is the library, a parent of it, or not absolute, so a registry entry is not taken at
  // its word.
  const struct {
    std::string id;
    orvane::install_dir::InstallDirError refusal;
  } refused[] = {
      {"", {bad_game_id, "Game id cannot be empty"}},
      {" \t ", {bad_game_id, "Game id cannot be empty"}},
      {".", {bad_game_id, "\".\" is not a valid game id"}},
      {"..", {bad_game_id, "\"..\" is not a valid game id"}},
      {"lib", {not_own_folder, "/library is not a game's own folder"}},
      {"above", {not_own_folder, "/ is not a game's own folder"}},
      {"relative", {not_own_folder, "games/relative is not a game's own folder"}},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.id);
    // Compares kind and text together, so a change of wording fails here too.
    EXPECT_EQ(install_dir_for(c.id), std::unexpected(c.refusal));
  }
}

// A claim tells a game whose other job is under way (try again after it)
// from a folder another game holds.
TEST(InstalledAppsRegistry, AClaimTellsABusyGameFromATakenFolder) {
  test_support::TempEnv env;
  runtime::Runtime rt(2);
  namespace install_dir = orvane::install_dir;
  auto settings = orvane_launcher_core::settings::Settings::defaults();
  settings.default_install_dir = "/library";
  const orvane::core::SettingsStore settings_store(settings);
  LauncherState registry;
  registry.installed_apps["moving"] = InstalledApp{"Moving", "/library/moving", {}, {}, {}};
  // Two entries share one folder, so neither can have it to itself.
  registry.installed_apps["first"] = InstalledApp{"First", "/library/shared", {}, {}, {}};
  registry.installed_apps["second"] = InstalledApp{"Second", "/library/shared", {}, {}, {}};
  const orvane::core::InstalledStore installed(registry);
  auto claim = [&](std::string id) {
    return rt.block_on(install_dir::claim_install_dir(installed, settings_store, id, id));
  };

  // Stands in for a running move by reserving in the table that claims consult, without starting a
  // real job.
  auto move = install_dir::ReservationTable::process().reserve(
      "moving", "Moving", install_dir::Job::move,
      [](const auto&) -> std::expected<fs::path, install_dir::InstallDirError> { return fs::path("/library/moving"); });
  ASSERT_TRUE(move);
  const auto busy = claim("moving");
  ASSERT_FALSE(busy);
  EXPECT_EQ(busy.error(), (install_dir::InstallDirError{install_dir::InstallDirFailure::busy,
                                                        "Wait for the move of Moving to finish, then try again."}));
  // Ends the pretended move; the same claim then succeeds, which shows the refusal came from the
  // reservation alone.
  move->second.release();
  EXPECT_TRUE(claim("moving"));

  // No job is under way here, so waiting would not help: the refusal is `taken`, not `busy`.
  const auto taken = claim("second");
  ASSERT_FALSE(taken);
  EXPECT_EQ(taken.error().kind, install_dir::InstallDirFailure::taken) << taken.error().text;
}

}  // namespace
