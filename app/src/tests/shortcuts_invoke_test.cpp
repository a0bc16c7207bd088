// The shortcuts as a user meets them: the settings switch through the back
// end without a window, and the launcher's --remove-shortcuts maintenance run.
#include <chrono>
#include <filesystem>
#include <variant>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app-test-support/invoke_ask.hpp"
#include "app-test-support/invoke_fixture.hpp"
#include "orvane-launcher-core/paths.hpp"
#include "orvane-launcher-core/settings.hpp"
#include "records/records.hpp"
#include "shortcuts/shortcut_file.hpp"
#include "state/launcher_state.hpp"
#include "test-support/build_paths.hpp"
#include "test-support/command.hpp"
#include "test-support/conversation.hpp"
#include "test-support/fake_service.hpp"
#include "test-support/files.hpp"
#include "test-support/temp_env.hpp"

namespace {

namespace fs = std::filesystem;
namespace sc = orvane::shortcuts;
namespace settings = orvane_launcher_core::settings;

// Runs the built programs as child processes and checks what they leave on the desktop, in the
// menu folder and in the settings file. Each test first writes the state or settings that the
// child will read, then starts it and looks at the files from outside. One test holds a
// conversation with a single running back end, where every request builds on the one before. The
// other starts the launcher three times with different records on disk.
struct ShortcutsInvoke : invoke_fixture::ServiceMachine {
  // These initialisers can use env because the base class is built before the members.
  fs::path desktop = env.home() / "Desktop";
  fs::path menu = env.home() / ".local/share/applications/Orvane";

  ShortcutsInvoke() { fs::create_directories(desktop); }
  // Reads the settings file afresh on each call, so it sees what the child process has written. An
  // unreadable file gives one entry named "unreadable" instead of an empty map; otherwise a
  // damaged file would pass the check that no records are left.
  std::map<std::string, settings::GameShortcuts> saved() {
    auto read = settings::read_file(settings::settings_path());
    auto* s = std::get_if<settings::Settings>(&read);
    return s ? s->game_shortcuts : std::map<std::string, settings::GameShortcuts>{{"unreadable", {}}};
  }
};

// Returns the member as serialised text, so a boolean compares as "true" or "false", and a member
// that is not there gives "absent".
std::string result_member(const std::string& answer, std::string_view key) {
  const records::Value v = ok_value(answer);
  const records::Value* m = v.find(key);
  return m ? records::to_text(*m).value() : "absent";
}

TEST_F(ShortcutsInvoke, TheDesktopSwitchGivesARemovedShortcutBack) {
  boundary::LauncherState installed;
  // Saved before the back end starts, so that its first pass already finds g1 installed.
  installed.installed_apps["g1"] = {"Game", env.root() / "g1", "1.0", {}, {}};
  ASSERT_TRUE(orvane::state::save_state(installed));
  const fs::path on_desktop = desktop / "Game.desktop";

  test_support::Conversation invoke({test_support::program_path("orvane-invoke")});
  // Every switch change runs a pass after the one at start-up.
  EXPECT_EQ(result_member(ask(invoke, 1, "set_start_menu_shortcuts", R"({"enabled":true})"), "start_menu_shortcuts"),
            "true");
  // The file must exist first, or removing it below would prove nothing. It appears although only
  // the menu switch was sent.
  ASSERT_TRUE(fs::exists(on_desktop));
  EXPECT_TRUE(sc::is_ours(menu / "Game.desktop", sc::launch_link("g1")));

  fs::remove(on_desktop);
  // The menu switch is already on; sending it again serves to run another pass, which finds the
  // desktop file gone and records it as deleted.
  EXPECT_EQ(result_member(ask(invoke, 2, "set_start_menu_shortcuts", R"({"enabled":true})"), "start_menu_shortcuts"),
            "true");
  EXPECT_TRUE(invoke.wait_for_error_text("shortcuts: deleted or replaced by the user; not put back"));
  EXPECT_FALSE(fs::exists(on_desktop));
  EXPECT_EQ(saved().at("g1").desktop, settings::ShortcutChoice{settings::ShortcutDeleted{}});

  // Turning on the desktop switch itself clears the deleted mark: the file returns and the record
  // changes from deleted to placed with its path.
  EXPECT_EQ(result_member(ask(invoke, 3, "set_desktop_shortcuts", R"({"enabled":true})"), "desktop_shortcuts"), "true");
  EXPECT_TRUE(sc::is_ours(on_desktop, sc::launch_link("g1")));
  EXPECT_EQ(saved().at("g1").desktop, settings::ShortcutChoice{settings::ShortcutPlaced{on_desktop}});

  EXPECT_EQ(result_member(ask(invoke, 4, "set_desktop_shortcuts", R"({"enabled":false})"), "desktop_shortcuts"),
            "false");
  EXPECT_FALSE(fs::exists(on_desktop));
  const auto run = invoke.finish();
  EXPECT_EQ(run.exit_code, 0) << run.err;
}

TEST_F(ShortcutsInvoke, RemoveShortcutsTakesOnlyOurFilesAndEndsTheRun) {
  // Worked out up front and checked after the last run, so it covers all three launcher runs.
  const fs::path logs = orvane_launcher_core::paths::log_dir();
  // Nothing recorded (here: no settings file at all): nothing is touched.
  {
    auto r = test_support::run_command({test_support::program_path("orvane-launcher"), "--remove-shortcuts"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_FALSE(fs::exists(settings::settings_path()));
  }
  // Default settings record no shortcuts, so the menu file written next carries our link but has
  // no record.
  settings::Settings s = settings::Settings::defaults();
  ASSERT_TRUE(settings::save(s));
  test_support::write_file(menu / "Game.desktop", sc::file_content("Game", sc::launch_link("g1"), "/opt/launcher"));
  // Moved 48 hours back so that any rewrite of the settings shows as a changed time, even one made
  // within the same clock tick as the save.
  const auto long_ago = fs::file_time_type::clock::now() - std::chrono::hours(48);
  fs::last_write_time(settings::settings_path(), long_ago);
  {
    auto r = test_support::run_command({test_support::program_path("orvane-launcher"), "--remove-shortcuts"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(fs::last_write_time(settings::settings_path()), long_ago);
    EXPECT_TRUE(fs::exists(menu / "Game.desktop")) << "an unrecorded file is not looked for";
  }

  // Recorded below as g2's placed shortcut, but its URL is not g2's link, so the run must leave
  // the file as it is.
  const std::string foreign = "[InternetShortcut]\r\nURL=https://example.invalid/\r\n";
  test_support::write_file(desktop / "Game.desktop", sc::file_content("Game", sc::launch_link("g1"), "/opt/launcher"));
  test_support::write_file(desktop / "Other.desktop", foreign);
  s.game_shortcuts["g1"] = {settings::ShortcutPlaced{desktop / "Game.desktop"},
                            settings::ShortcutPlaced{menu / "Game.desktop"}};
  s.game_shortcuts["g2"] = {settings::ShortcutPlaced{desktop / "Other.desktop"}, settings::ShortcutDeleted{}};
  ASSERT_TRUE(settings::save(s));
  // The extra argument in front shows that the switch is recognised when it does not come first.
  auto r = test_support::run_command({test_support::program_path("orvane-launcher"), "a", "--remove-shortcuts"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_FALSE(fs::exists(desktop / "Game.desktop"));
  // Game.desktop was the only file in this folder.
  EXPECT_FALSE(fs::exists(menu)) << "the emptied menu folder goes";
  EXPECT_EQ(test_support::read_file(desktop / "Other.desktop"), foreign);
  // The records go for both games, even g2, whose desktop file was kept and whose menu entry was
  // marked deleted.
  EXPECT_TRUE(saved().empty());
  // With no records left, the key itself is missing from the file, not written as an empty object.
  EXPECT_EQ(test_support::read_file(settings::settings_path()).find("game_shortcuts"), std::string::npos);
  EXPECT_FALSE(fs::exists(logs)) << "the maintenance run wrote a log";
}

}  // namespace
