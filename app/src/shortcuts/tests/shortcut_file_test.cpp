// One shortcut file: the name a game's file gets, what makes a file ours, and
// what a desktop starts from it, against real files.
#include "shortcuts/shortcut_file.hpp"

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "logging/capture.hpp"
#include "test-support/command.hpp"
#include "test-support/files.hpp"
#include "test-support/temp_env.hpp"

namespace {

namespace fs = std::filesystem;
namespace shortcut_ns = orvane::shortcuts;

TEST(ShortcutFile, NamesKeepWhatFileNamesMayHold) {
  const struct {
    std::string display, id;
    std::optional<std::string> name;
  } cases[] = {
      {"A/B: Test?", "g", "AB Test.desktop"},
      {"  Spiel für alle  ", "g", "Spiel für alle.desktop"},
      {"<>:\"/\\|?*", "g", "g.desktop"},     // only removed characters: the id
      {"\t ?? \xC2\x85", "g", "g.desktop"},  // control characters (C0 and C1) and white space
      {"Tab\x7F\xC2\x9FName", "g", "TabName.desktop"},
      {"", "team/game:1", "teamgame1.desktop"},  // the id loses the same characters
      {"", "???", std::nullopt},
      {"Fine", "bad\nid", std::nullopt},  // its link would break the file's lines
      {"Fine", "bad\xC2\x80id", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.display + " / " + c.id);
    EXPECT_EQ(shortcut_ns::file_name_for(c.display, c.id), c.name);
  }
  EXPECT_EQ(shortcut_ns::legacy_file_name("AB Test.desktop"), "AB Test.url");
  EXPECT_EQ(
      shortcut_ns::file_content("Spiel\tfür\x7F alle ", shortcut_ns::launch_link("g 1"), "/opt/orvane/orvane-launcher"),
      "[Desktop Entry]\nType=Application\nVersion=1.0\nName=Spielfür alle\nIcon=com.orvane.launcher\n"
      "Exec=/opt/orvane/orvane-launcher \"k-launcher://launch/g 1\"\nTerminal=false\n"
      "X-Orvane-Launch-Link=k-launcher://launch/g 1\n");
  // Without the launcher's path the desktop's handler of the scheme takes the link.
  EXPECT_NE(shortcut_ns::file_content("", shortcut_ns::launch_link("g"), "")
                .find("\nName=k-launcher://launch/g\nIcon=com.orvane.launcher\n"
                      "Exec=xdg-open k-launcher://launch/g\n"),
            std::string::npos);
}

TEST(ShortcutFile, OnlyARegularUtf8FileWithTheLinkIsOurs) {
  test_support::TempDir dir;
  const std::string link = shortcut_ns::launch_link("g1");
  const fs::path own = dir / "own.desktop";
  test_support::write_file(own, shortcut_ns::file_content("Game", link, "/opt/launcher"));
  const struct {
    const char* name;
    std::string text;
    bool ours;
  } files[] = {
      {"lf.url", "[InternetShortcut]\n  URL=k-launcher://launch/g1  \nIconIndex=0", true},
      {"last-line.url", "x\r\nURL=k-launcher://launch/g1\r", true},
      {"other-game.desktop", shortcut_ns::file_content("Game", shortcut_ns::launch_link("g2"), "/opt/launcher"), false},
      {"longer-id.desktop", shortcut_ns::file_content("Game", shortcut_ns::launch_link("g1x"), "/opt/launcher"), false},
      {"exec-only.desktop", "[Desktop Entry]\nExec=/opt/launcher k-launcher://launch/g1\n", false},
      {"key-spaced.desktop", "X-Orvane-Launch-Link = k-launcher://launch/g1\n", false},
      {"lower.url", "url=k-launcher://launch/g1\r\n", false},
      {"query.url", "URL=k-launcher://launch/g1?mode=vr\r\n", false},
      {"not-utf8.url", "URL=k-launcher://launch/g1\r\nIconFile=/\xFF\r\n", false},
  };
  for (const auto& f : files) {
    SCOPED_TRACE(f.name);
    test_support::write_file(dir / f.name, f.text);
    EXPECT_EQ(shortcut_ns::is_ours(dir / f.name, link), f.ours);
  }
  EXPECT_TRUE(shortcut_ns::is_ours(own, link));

  // Not regular files: never read, never ours, and a FIFO does not hang.
  fs::create_symlink(own, dir / "link.url");
  fs::create_directory(dir / "folder.url");
  ASSERT_EQ(::mkfifo((dir / "fifo.url").c_str(), 0600), 0);
  for (const char* name : {"link.url", "folder.url", "fifo.url", "missing.url"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(shortcut_ns::is_ours(dir / name, link));
    EXPECT_EQ(shortcut_ns::read_regular_file(dir / name), std::nullopt);
  }
  EXPECT_TRUE(shortcut_ns::something_at(dir / "link.url"));
  fs::remove(own);
  EXPECT_TRUE(shortcut_ns::something_at(dir / "link.url")) << "a dangling link still takes the name";
  EXPECT_FALSE(shortcut_ns::something_at(dir / "missing.url"));

  logging::LogCapture logs;
  shortcut_ns::delete_file(dir / "missing.url");
  shortcut_ns::delete_file(dir / "lf.url");
  EXPECT_FALSE(fs::exists(dir / "lf.url"));
  shortcut_ns::delete_file(dir / "folder.url");
  EXPECT_TRUE(fs::is_directory(dir / "folder.url"));
  ASSERT_EQ(logs.find("shortcuts: could not delete").size(), 1u);
  EXPECT_EQ(logs.find("shortcuts: could not delete")[0].field("path"), (dir / "folder.url").string());
}

// A desktop starts the entry by its Exec line: the launcher gets the game's
// link as one argument, whatever the id holds.
TEST(ShortcutFile, StartingTheEntryHandsTheLinkToTheLauncher) {
  test_support::TempEnv env;
  const fs::path launcher = env.root() / "the launcher" / "orvane-launcher";
  const fs::path out = env.root() / "args";
  test_support::write_file(
      launcher, "#!/bin/sh\nfor a; do printf '[%s]' \"$a\"; done > \"$0.tmp\" && mv \"$0.tmp\" " + out.string() + "\n");
  fs::permissions(launcher, fs::perms::owner_all);
  for (const std::string id : {"g1", "team game 1", "a$b\"c`d\\e", "100%"}) {
    SCOPED_TRACE(id);
    const fs::path entry = env.root() / "Game.desktop";
    test_support::write_file(entry, shortcut_ns::file_content("Game", shortcut_ns::launch_link(id), launcher.string()));
    fs::remove(out);
    auto r = test_support::run_command({"gio", "launch", entry.string()});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // gio returns once the program is started; it renames its answer into place.
    for (int i = 0; i < 300 && !fs::exists(out); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(test_support::read_file(out), "[" + shortcut_ns::launch_link(id) + "]");
  }
}

}  // namespace
