// One shortcut file: the name a game's file gets, what makes a file ours, and
// which executable its icon comes from, against real files.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>

#include "kdist-core/update/state.hpp"
#include "logging/capture.hpp"
#include "shortcuts/icon.hpp"
#include "shortcuts/shortcut_file.hpp"
#include "test-support/files.hpp"
#include "test-support/temp_env.hpp"

namespace {

namespace fs = std::filesystem;
namespace sc = orvane::shortcuts;
using kdist_core::LaunchProfile;
using kdist_core::Platform;

// These tests check how a shortcut file is named, filled, recognised, deleted and given its icon,
// using real files in temporary folders. Each test makes its own folder or environment, so none
// depends on another. Most checks are table rows run through one loop. For the icon, two small
// helpers build launch profiles and store them as a game's install state, which the icon lookup
// then reads back from the game folder.
TEST(ShortcutFile, NamesKeepWhatFileNamesMayHold) {
  const struct {
    std::string display, id;
    // Empty when neither the display name nor the id can give a usable file; a bad id spoils even
    // a good display name, as in the "Fine" rows.
    std::optional<std::string> name;
  } cases[] = {
      {"A/B: Test?", "g", "AB Test.url"},
      {"  Spiel für alle  ", "g", "Spiel für alle.url"},
      {"<>:\"/\\|?*", "g", "g.url"},  // only removed characters: the id
      {"\t ?? \xC2\x85", "g", "g.url"},  // control characters (C0 and C1) and white space
      {"Tab\x7F\xC2\x9FName", "g", "TabName.url"},
      {"", "team/game:1", "teamgame1.url"},  // the id loses the same characters
      {"", "???", std::nullopt},
      {"Fine", "bad\nid", std::nullopt},  // its link would break the file's lines
      {"Fine", "bad\xC2\x80id", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.display + " / " + c.id);
    EXPECT_EQ(sc::file_name_for(c.display, c.id), c.name);
  }
  // The space in the id goes into the link unescaped, and each line, the last included, ends in
  // CRLF.
  EXPECT_EQ(sc::file_content(sc::launch_link("g 1"), "/x/icon"),
            "[InternetShortcut]\r\nURL=k-launcher://launch/g 1\r\nIconFile=/x/icon\r\nIconIndex=0\r\n");
}

// A file is ours when one whole line, trimmed of surrounding white space, is URL= plus the exact
// link. Line endings may be LF or CRLF, but case counts. The link for g1 is a prefix of the one
// for g1x, so a prefix match would claim another game's file.
TEST(ShortcutFile, OnlyARegularUtf8FileWithTheLinkIsOurs) {
  test_support::TempDir dir;
  const std::string link = sc::launch_link("g1");
  const fs::path own = dir / "own.url";
  test_support::write_file(own, sc::file_content(link, "/icon"));
  const struct {
    const char* name;
    std::string text;
    bool ours;
  } files[] = {
      {"lf.url", "[InternetShortcut]\n  URL=k-launcher://launch/g1  \nIconIndex=0", true},
      {"last-line.url", "x\r\nURL=k-launcher://launch/g1\r", true},
      {"other-game.url", sc::file_content(sc::launch_link("g2"), "/icon"), false},
      {"longer-id.url", sc::file_content(sc::launch_link("g1x"), "/icon"), false},
      {"lower.url", "url=k-launcher://launch/g1\r\n", false},
      {"query.url", "URL=k-launcher://launch/g1?mode=vr\r\n", false},
      {"not-utf8.url", "URL=k-launcher://launch/g1\r\nIconFile=/\xFF\r\n", false},
  };
  for (const auto& f : files) {
    SCOPED_TRACE(f.name);
    test_support::write_file(dir / f.name, f.text);
    EXPECT_EQ(sc::is_ours(dir / f.name, link), f.ours);
  }
  EXPECT_TRUE(sc::is_ours(own, link));

  // Not regular files: never read, never ours, and a FIFO does not hang.
  fs::create_symlink(own, dir / "link.url");
  fs::create_directory(dir / "folder.url");
  // An assertion, because without the FIFO its row below would pass merely as a missing file.
  // Opening a FIFO for reading normally blocks until a writer comes, and none does here.
  ASSERT_EQ(::mkfifo((dir / "fifo.url").c_str(), 0600), 0);
  for (const char* name : {"link.url", "folder.url", "fifo.url", "missing.url"}) {
    SCOPED_TRACE(name);
    // link.url points at own.url, which is ours, so false here shows that the link itself is
    // judged and not its target.
    EXPECT_FALSE(sc::is_ours(dir / name, link));
    EXPECT_EQ(sc::read_regular_file(dir / name), std::nullopt);
  }
  EXPECT_TRUE(sc::something_at(dir / "link.url"));
  fs::remove(own);
  EXPECT_TRUE(sc::something_at(dir / "link.url")) << "a dangling link still takes the name";
  EXPECT_FALSE(sc::something_at(dir / "missing.url"));

  // Capturing starts before all three deletions, so the single message counted below also shows
  // that the missing file and the deleted one raised no complaint.
  logging::LogCapture logs;
  sc::delete_file(dir / "missing.url");
  sc::delete_file(dir / "lf.url");
  EXPECT_FALSE(fs::exists(dir / "lf.url"));
  sc::delete_file(dir / "folder.url");
  EXPECT_TRUE(fs::is_directory(dir / "folder.url"));
  ASSERT_EQ(logs.find("shortcuts: could not delete").size(), 1u);
  EXPECT_EQ(logs.find("shortcuts: could not delete")[0].field("path"), (dir / "folder.url").string());
}

// An empty exe gives a profile with no executable, which the icon lookup has to pass over.
LaunchProfile profile(Platform platform, std::optional<std::string> exe) {
  LaunchProfile p;
  p.id = p.name = "p";
  p.platform = platform;
  p.executable = std::move(exe);
  return p;
}

// Stores the profiles as the cached configuration of game "g", the id that the test later passes
// to icon_path. The assertion returns from this helper only; the calling test carries on.
void write_kxsync(const fs::path& dir, std::vector<LaunchProfile> profiles) {
  kdist_core::update::InstallState s;
  s.version = "1.0";
  s.game_id = "g";
  s.branch = "main";
  s.config.launch = std::move(profiles);
  fs::create_directories(dir);
  ASSERT_TRUE(kdist_core::update::write_install_state(kdist_core::update::Updater(dir, Platform::Windows), s));
}

TEST(ShortcutFile, TheIconIsTheFirstWindowsProfilesExecutable) {
  test_support::TempEnv env;
  // The fallback icon is the running program itself, and icon_path runs inside this test process,
  // so the fallback is the test's executable.
  const std::string own = fs::read_symlink("/proc/self/exe").string();
  const fs::path game = env.root() / "game";
  test_support::write_file(game / "bin" / "game.exe", "exe");
  test_support::write_file(game / "Real.exe", "exe");
  // For the eaclauncher.EXE row, the icon comes from the executable named here. No file called
  // eaclauncher.EXE is created.
  test_support::write_file(game / "EasyAntiCheat" / "Settings.json", R"({"executable":"Real.exe"})");
  const auto W = Platform::Windows;
  const struct {
    const char* name;
    std::optional<std::vector<LaunchProfile>> profiles;  // none: no cached configuration
    std::string icon;
  } cases[] = {
      {"no configuration", std::nullopt, own},
      {"first qualifying profile", std::vector{profile(Platform::Linux, "bin/game.exe"), profile(W, std::nullopt),
                                               profile(W, "bin\\game.exe")},
       (game / "bin" / "game.exe").string()},
      {"its file is missing; later ones are not looked at",
       std::vector{profile(W, "bin\\gone.exe"), profile(W, "bin\\game.exe")}, own},
      {"anti-cheat launcher", std::vector{profile(W, "eaclauncher.EXE")}, (game / "Real.exe").string()},
      {"outside the folder", std::vector{profile(W, "..\\game\\Real.exe")}, own},
      {"a folder", std::vector{profile(W, "bin")}, own},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Drops the previous row's configuration; removing a file that is not there is no error, so
    // the first row passes too.
    fs::remove(game / ".kxsync");
    if (c.profiles) write_kxsync(game, *c.profiles);
    EXPECT_EQ(sc::icon_path(game, "g"), c.icon);
  }

  // The byte FF is not valid UTF-8. The expected icon path holds EF BF BD, the replacement
  // character U+FFFD, in its place, so the text written to a shortcut stays valid UTF-8.
  const fs::path odd = env.root() / "g\xFF";
  test_support::write_file(odd / "game.exe", "exe");
  write_kxsync(odd, {profile(W, "game.exe")});
  EXPECT_EQ(sc::icon_path(odd, "g"), (env.root() / "g\xEF\xBF\xBD" / "game.exe").string());
}

}  // namespace
