// The shortcut passes against a back end's live settings and installed
// games: real desktop and menu folders under a temporary home, real files.
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <variant>

#include <gtest/gtest.h>

#include "app-test-support/shell_fixture.hpp"
#include "kdist-core/update/state.hpp"
#include "orvane-launcher-core/settings.hpp"
#include "shortcuts/parts.hpp"
#include "shortcuts/set_enabled.hpp"
#include "shortcuts/shortcut_file.hpp"
#include "shortcuts/shortcuts.hpp"
#include "test-support/files.hpp"

namespace {

namespace fs = std::filesystem;
namespace sc = orvane::shortcuts;
namespace settings = orvane_launcher_core::settings;
using settings::ShortcutChoice;
using settings::ShortcutDeleted;
using settings::ShortcutPlaced;
using settings::ShortcutUnplaced;

// Each pass runs to its end on the fixture's runtime, so its results can be checked on the next
// line. Tests change the registry or the disk, call pass() or set_enabled(), then compare the
// files, recorded() in memory and saved() on disk.
struct ShortcutPass : app_test::ModuleFixture {
  std::shared_ptr<sc::ShortcutParts> parts = std::make_shared<sc::ShortcutParts>();
  fs::path desktop = env.home() / "Desktop";
  // The constructor makes the desktop folder but not this one: the pass has to create it when it
  // places a menu entry.
  fs::path menu = env.home() / ".local/share/applications/Orvane";
  // content() hands the path of the running test binary to file_content, so the comparisons hold
  // only if the pass names the same executable.
  std::string own_exe = fs::read_symlink("/proc/self/exe").string();

  ShortcutPass() {
    fs::create_directories(desktop);
    state->settings = orvane::core::SettingsStore(settings::Settings::defaults());
    state->installed = orvane::core::InstalledStore();
  }

  void install(const std::string& id, const std::string& name, const fs::path& dir) {
    // Overwrites the entry of an id already there, which is how the tests rename or relocate a
    // game. The files follow at the next pass().
    state->installed.lock_blocking()->installed_apps[id] = {name, dir, "1.0", {}, {}};
  }
  void uninstall(const std::string& id) { state->installed.lock_blocking()->installed_apps.erase(id); }
  sc::Pass live() { return {state->settings, state->installed, state->runtime, parts}; }
  void pass() { rt->block_on(sc::save_state_task(live())); }
  std::expected<void, std::string> set_enabled(sc::Kind kind, bool on) {
    return rt->block_on(sc::set_enabled(live(), kind, on));
  }
  std::map<std::string, settings::GameShortcuts> recorded() { return state->settings.lock_blocking()->game_shortcuts; }
  // What settings.json holds.
  std::map<std::string, settings::GameShortcuts> saved() {
    auto read = settings::read_file(settings::settings_path());
    auto* s = std::get_if<settings::Settings>(&read);
    // An unreadable settings.json gives a map with one made-up id, so that saved().empty() cannot
    // hold merely because the file is broken.
    return s ? s->game_shortcuts : std::map<std::string, settings::GameShortcuts>{{"unreadable", {}}};
  }
  // The entry the pass writes for an installed game.
  std::string content(const std::string& id) {
    // The name comes from the registry at the time of the call, so after a rename this gives the
    // new text. at() throws for an id that is not installed, so call it before uninstall().
    const std::string name = state->installed.lock_blocking()->installed_apps.at(id).display_name;
    return sc::file_content(name, sc::launch_link(id), own_exe);
  }
  // Counts from the start of the test, not since the last pass: three messages on each of two
  // passes give 6.
  std::size_t logged(std::string_view message) { return logs.find(message).size(); }
};

ShortcutChoice placed(const fs::path& p) { return ShortcutPlaced{p}; }

// An old time stamp, so that any write shows.
const auto long_ago = fs::file_time_type::clock::now() - std::chrono::hours(48);

TEST_F(ShortcutPass, FirstPassPlacesEveryShortcutAndTheNextWritesNothing) {
  install("g1", "Game One", env.root() / "g1");
  install("g2", "Game Two", env.root() / "g2");
  pass();

  // The order counts: first the two desktop files, then the two menu files, with g1 before g2 in
  // each pair. So g1 owns [0] and [2], g2 owns [1] and [3].
  const fs::path files[] = {desktop / "Game One.desktop", desktop / "Game Two.desktop", menu / "Game One.desktop",
                            menu / "Game Two.desktop"};
  for (const fs::path& f : files) {
    SCOPED_TRACE(f.string());
    EXPECT_EQ(test_support::read_file(f), content(f.stem() == "Game One" ? "g1" : "g2"));
  }
  const std::map<std::string, settings::GameShortcuts> expected = {{"g1", {placed(files[0]), placed(files[2])}},
                                                                   {"g2", {placed(files[1]), placed(files[3])}}};
  EXPECT_EQ(recorded(), expected);
  EXPECT_EQ(saved(), expected);

  const fs::path settings_file = settings::settings_path();
  const std::string settings_bytes = test_support::read_file(settings_file);
  // Comparing content would miss a rewrite with the same bytes. With the times set back, a write
  // in place and a replacement by a new file both show.
  for (const fs::path& f : files) fs::last_write_time(f, long_ago);
  fs::last_write_time(settings_file, long_ago);
  pass();
  for (const fs::path& f : files) EXPECT_EQ(fs::last_write_time(f), long_ago) << f;
  EXPECT_EQ(fs::last_write_time(settings_file), long_ago);
  EXPECT_EQ(test_support::read_file(settings_file), settings_bytes);
  EXPECT_EQ(recorded(), expected);
}

TEST_F(ShortcutPass, ShortcutsTheUserRemovedStayRemovedUntilTheKindIsSwitchedOn) {
  install("g1", "Game", env.root() / "g1");
  pass();
  const fs::path on_desktop = desktop / "Game.desktop", in_menu = menu / "Game.desktop";
  // One shortcut is deleted, the other keeps its name but gets other content; the pass must take
  // both as the user's doing.
  fs::remove(on_desktop);
  const std::string edited = "[InternetShortcut]\r\nURL=https://example.invalid/\r\n";
  test_support::write_file(in_menu, edited);

  pass();
  EXPECT_EQ(logged("shortcuts: deleted or replaced by the user; not put back"), 2u);
  EXPECT_EQ(logs.find("shortcuts: deleted or replaced by the user; not put back")[0].field("path"),
            on_desktop.string());
  EXPECT_FALSE(fs::exists(on_desktop));
  EXPECT_EQ(test_support::read_file(in_menu), edited);
  const settings::GameShortcuts both_deleted{ShortcutDeleted{}, ShortcutDeleted{}};
  EXPECT_EQ(recorded().at("g1"), both_deleted);
  EXPECT_EQ(saved().at("g1"), both_deleted);
  // This pass starts from the recorded ShortcutDeleted, no longer from ShortcutPlaced, so it shows
  // that the stored choice alone keeps the file away.
  pass();
  EXPECT_FALSE(fs::exists(on_desktop));

  // Switching the desktop kind on (it already was) gives its shortcut back;
  // the replaced menu file is still never touched.
  ASSERT_TRUE(set_enabled(sc::Kind::desktop, true));
  EXPECT_EQ(test_support::read_file(on_desktop), content("g1"));
  EXPECT_EQ(test_support::read_file(in_menu), edited);
  EXPECT_EQ(saved().at("g1"), (settings::GameShortcuts{placed(on_desktop), ShortcutDeleted{}}));
}

TEST_F(ShortcutPass, ATakenNameIsLeftAloneAndThePassGoesOn) {
  // Three of the four places are taken, each in another way: a foreign file, a pipe and a link.
  // Only the menu's Two.desktop is free, and it shows that the pass does not stop at an obstacle.
  install("g1", "One", env.root() / "g1");
  install("g2", "Two", env.root() / "g2");
  const std::string foreign = "[InternetShortcut]\r\nURL=https://example.invalid/\r\n";
  test_support::write_file(desktop / "One.desktop", foreign);
  fs::create_directories(menu);
  // Opening a pipe for reading normally waits for a writer, so a pass that read it like a plain
  // file would hang here instead of failing.
  ASSERT_EQ(::mkfifo((menu / "One.desktop").c_str(), 0600), 0);
  // A link to a file that would pass as ours: never followed, never replaced.
  const fs::path elsewhere = env.root() / "elsewhere.desktop";
  test_support::write_file(elsewhere, content("g2"));
  fs::create_symlink(elsewhere, desktop / "Two.desktop");

  pass();
  const auto taken = logs.find("shortcuts: the name is taken; left alone");
  ASSERT_EQ(taken.size(), 3u);
  EXPECT_EQ(taken[0].field("path"), (desktop / "One.desktop").string());
  EXPECT_EQ(test_support::read_file(desktop / "One.desktop"), foreign);
  EXPECT_EQ(fs::symlink_status(menu / "One.desktop").type(), fs::file_type::fifo);
  EXPECT_TRUE(fs::is_symlink(desktop / "Two.desktop"));
  EXPECT_EQ(test_support::read_file(elsewhere), content("g2"));
  EXPECT_EQ(test_support::read_file(menu / "Two.desktop"), content("g2"));
  // ShortcutUnplaced, not ShortcutDeleted: these names never held a file of ours, so the next pass
  // tries them again and the message count below grows from 3 to 6.
  const std::map<std::string, settings::GameShortcuts> expected = {
      {"g1", {ShortcutUnplaced{}, ShortcutUnplaced{}}}, {"g2", {ShortcutUnplaced{}, placed(menu / "Two.desktop")}}};
  EXPECT_EQ(recorded(), expected);
  pass();
  EXPECT_EQ(logs.find("shortcuts: the name is taken; left alone").size(), 6u) << "logged on every pass";
}

// Writes an install state for game g1 into dir, with one launch profile that runs exe. ASSERT_TRUE
// needs a function that returns void, and when it fails it leaves only this helper: the calling
// test goes on.
void write_kxsync(const fs::path& dir, const std::string& exe) {
  kdist_core::update::InstallState s;
  s.version = "1.0";
  s.game_id = "g1";
  s.branch = "main";
  kdist_core::LaunchProfile p;
  p.id = p.name = "desktop";
  p.executable = exe;
  s.config.launch = {p};
  fs::create_directories(dir);
  ASSERT_TRUE(
      kdist_core::update::write_install_state(kdist_core::update::Updater(dir, kdist_core::Platform::Windows), s));
}

TEST_F(ShortcutPass, FilesFollowRenamesAndRelocations) {
  install("g1", "Old Name", env.root() / "g1");
  pass();

  // The file name drops '/', ':' and '?', so "A/B: Test?" becomes "AB Test.desktop", while the
  // entry's content is still built from the full display name.
  install("g1", "A/B: Test?", env.root() / "g1");
  pass();
  EXPECT_FALSE(fs::exists(desktop / "Old Name.desktop"));
  EXPECT_FALSE(fs::exists(menu / "Old Name.desktop"));
  // Moved to the new name and rewritten there: the entry shows the new name.
  EXPECT_EQ(test_support::read_file(desktop / "AB Test.desktop"), content("g1"));
  EXPECT_EQ(test_support::read_file(menu / "AB Test.desktop"), content("g1"));
  EXPECT_EQ(recorded().at("g1"),
            (settings::GameShortcuts{placed(desktop / "AB Test.desktop"), placed(menu / "AB Test.desktop")}));

  // Relocated: the entry names no file of the game, so it stays as it is.
  const fs::path moved = env.root() / "library" / "g1";
  write_kxsync(moved, "bin\\game.exe");
  test_support::write_file(moved / "bin" / "game.exe", "exe");
  install("g1", "A/B: Test?", moved);
  fs::last_write_time(desktop / "AB Test.desktop", long_ago);
  pass();
  EXPECT_EQ(fs::last_write_time(desktop / "AB Test.desktop"), long_ago);
  EXPECT_EQ(test_support::read_file(menu / "AB Test.desktop"), content("g1"));
  EXPECT_EQ(recorded().at("g1"),
            (settings::GameShortcuts{placed(desktop / "AB Test.desktop"), placed(menu / "AB Test.desktop")}));

  // A game whose id would break the file gets nothing.
  install("bad\nid", "Bad", env.root() / "bad");
  pass();
  EXPECT_FALSE(fs::exists(desktop / "Bad.desktop"));
  // The game still gets a record, or at() would throw; both members just keep their default value.
  EXPECT_EQ(recorded().at("bad\nid"), (settings::GameShortcuts{}));
}

// An earlier version wrote Internet Shortcuts: the recorded one becomes the
// desktop entry, an unrecorded one of ours goes, anyone else's stays.
TEST_F(ShortcutPass, EarlierInternetShortcutsGiveWayToDesktopEntries) {
  install("g1", "Game", env.root() / "g1");
  const std::string legacy = "[InternetShortcut]\r\nURL=k-launcher://launch/g1\r\nIconFile=/x\r\nIconIndex=0\r\n";
  const std::string foreign = "[InternetShortcut]\r\nURL=k-launcher://launch/g2\r\n";
  test_support::write_file(desktop / "Game.url", legacy);
  // Both old files carry g1's link, but only the desktop one is recorded below, so the pass must
  // recognise this one without a record. Other.url links to g2, which is not installed here.
  test_support::write_file(menu / "Game.url", legacy);
  test_support::write_file(desktop / "Other.url", foreign);
  state->settings.lock_blocking()->game_shortcuts["g1"] = {placed(desktop / "Game.url"), ShortcutUnplaced{}};
  pass();
  EXPECT_FALSE(fs::exists(desktop / "Game.url"));
  EXPECT_FALSE(fs::exists(menu / "Game.url"));
  EXPECT_EQ(test_support::read_file(desktop / "Game.desktop"), content("g1"));
  EXPECT_EQ(test_support::read_file(menu / "Game.desktop"), content("g1"));
  EXPECT_EQ(test_support::read_file(desktop / "Other.url"), foreign);
  EXPECT_EQ(recorded().at("g1"),
            (settings::GameShortcuts{placed(desktop / "Game.desktop"), placed(menu / "Game.desktop")}));
  // Some desktops start an entry from the desktop folder only when it is executable, so the
  // permission matters as much as the content.
  EXPECT_EQ(fs::status(desktop / "Game.desktop").permissions() & fs::perms::owner_exec, fs::perms::owner_exec);
}

TEST_F(ShortcutPass, SwitchingOffAndUninstallingTakeOnlyOurFiles) {
  install("g1", "One", env.root() / "g1");
  install("g2", "Two", env.root() / "g2");
  pass();
  // g2's menu shortcut is marked deleted before the kind goes off, to tell two outcomes apart:
  // switching off turns g1's placed member into unplaced but keeps g2's deleted one, so the user's
  // removal is not forgotten.
  fs::remove(menu / "Two.desktop");
  pass();  // g2's menu member is now deleted
  test_support::write_file(menu / "Notes.txt", "the user's");

  ASSERT_TRUE(set_enabled(sc::Kind::start_menu, false));
  EXPECT_FALSE(fs::exists(menu / "One.desktop"));
  EXPECT_TRUE(fs::exists(menu / "Notes.txt")) << "a folder with other files stays";
  const std::map<std::string, settings::GameShortcuts> off = {
      {"g1", {placed(desktop / "One.desktop"), ShortcutUnplaced{}}},
      {"g2", {placed(desktop / "Two.desktop"), ShortcutDeleted{}}}};
  EXPECT_EQ(saved(), off);
  fs::remove(menu / "Notes.txt");
  // The kind is already off and no shortcut is left in the menu, yet a plain pass still removes
  // the folder once it is empty.
  pass();
  EXPECT_FALSE(fs::exists(menu)) << "the empty menu folder goes";
  EXPECT_TRUE(saved().at("g1") == off.at("g1"));

  // Uninstalled: its own file goes, a foreign one at its old name stays.
  test_support::write_file(desktop / "Two.desktop", "the user's own");
  // Both desktop files are recorded as placed, but Two.desktop now holds other text: the path
  // alone must not be enough for the pass to delete it.
  uninstall("g1");
  uninstall("g2");
  pass();
  EXPECT_FALSE(fs::exists(desktop / "One.desktop"));
  EXPECT_EQ(test_support::read_file(desktop / "Two.desktop"), "the user's own");
  EXPECT_TRUE(saved().empty());
  // With no records left, the key itself is absent from the file rather than written as an empty
  // map.
  EXPECT_EQ(test_support::read_file(settings::settings_path()).find("game_shortcuts"), std::string::npos);
}

TEST_F(ShortcutPass, AFailedWriteIsLoggedAndTriedAgainLater) {
  install("g1", "One", env.root() / "g1");
  // The menu folder cannot be made: a file holds its name.
  test_support::write_file(menu, "in the way");
  pass();
  ASSERT_EQ(logged("shortcuts: could not write"), 1u);
  EXPECT_EQ(logs.find("shortcuts: could not write")[0].field("path"), (menu / "One.desktop").string());
  EXPECT_EQ(test_support::read_file(desktop / "One.desktop"), content("g1"));
  // A failed write leaves the member unplaced, so the next pass tries again by itself. The failure
  // in the menu does not hold back the desktop shortcut.
  EXPECT_EQ(recorded().at("g1"), (settings::GameShortcuts{placed(desktop / "One.desktop"), ShortcutUnplaced{}}));

  fs::remove(menu);
  pass();
  EXPECT_EQ(recorded().at("g1").start_menu, placed(menu / "One.desktop"));

  // The menu moved to where no folder can be made: the old file cannot be
  // moved and is dropped, and the shortcut counts as never placed, not as
  // removed by the user, so it comes back once the menu can hold it.
  const fs::path blocked = env.root() / "data";
  test_support::write_file(blocked / "applications" / "Orvane", "in the way");
  // For the passes that follow, the menu folder moves from .local/share/applications/Orvane under
  // the home to data/applications/Orvane; `menu` still names the old place.
  env.set("XDG_DATA_HOME", blocked.string());
  pass();
  ASSERT_EQ(logged("shortcuts: could not move"), 1u);
  EXPECT_EQ(logs.find("shortcuts: could not move")[0].field("from"), (menu / "One.desktop").string());
  EXPECT_FALSE(fs::exists(menu / "One.desktop"));
  EXPECT_EQ(recorded().at("g1").start_menu, ShortcutChoice{ShortcutUnplaced{}});
  fs::remove(blocked / "applications" / "Orvane");
  pass();
  // The count covers the whole test, so no pass took the file lost to the failed move for one the
  // user had removed.
  EXPECT_EQ(logged("shortcuts: deleted or replaced by the user; not put back"), 0u);
  EXPECT_EQ(test_support::read_file(blocked / "applications" / "Orvane" / "One.desktop"), content("g1"));
  EXPECT_EQ(saved().at("g1").start_menu, placed(blocked / "applications" / "Orvane" / "One.desktop"));
}

}  // namespace
