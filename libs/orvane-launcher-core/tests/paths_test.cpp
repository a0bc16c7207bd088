/*
 * Checks which folders the launcher derives from environment variables and how it turns free text
 * into folder names. The first test changes one variable after another in a temporary environment;
 * each step builds on those before it, so the order of the env.set calls matters. The second test
 * runs tables of inputs and expected results and changes no variables.
 */
#include "orvane-launcher-core/paths.hpp"

#include <gtest/gtest.h>

#include "orvane-launcher-core/settings.hpp"
#include "test-support/temp_env.hpp"

namespace {

namespace fs = std::filesystem;
namespace paths = orvane_launcher_core::paths;

TEST(Paths, FoldersFollowTheEnvironment) {
  test_support::TempEnv env;
  EXPECT_EQ(paths::install_root(), env.program_files() / "Orvane Launcher");
  EXPECT_EQ(paths::default_library_dir(), env.program_files() / "Orvane Launcher" / "library");
  EXPECT_EQ(paths::settings_path(), env.program_files() / "Orvane Launcher" / "settings.json");
  const fs::path state = env.root() / "home/.local/state";
  EXPECT_EQ(paths::user_data_dir(), state / "Orvane");
  EXPECT_EQ(paths::default_ugc_cache_dir(), state / "Orvane" / "UGC");
  EXPECT_EQ(paths::log_dir(), state / "Orvane" / "logs");
  EXPECT_EQ(paths::default_log_level(), "info");

  // The trailing slash is neither doubled nor left behind in the joined path.
  env.set("ProgramFiles", "/srv/apps/");
  EXPECT_EQ(paths::install_root(), fs::path("/srv/apps/Orvane Launcher"));
  // Without ProgramFiles (or with it empty) the XDG data folder holds the root.
  env.set("ProgramFiles", "");
  EXPECT_EQ(paths::install_root(), env.root() / "home/.local/share" / "Orvane Launcher");
  env.set("ProgramFiles", std::nullopt);
  env.set("XDG_DATA_HOME", std::nullopt);
  EXPECT_EQ(paths::install_root(), env.home() / ".local/share" / "Orvane Launcher");
  env.set("XDG_STATE_HOME", std::nullopt);
  EXPECT_EQ(paths::user_data_dir(), env.home() / ".local/state" / "Orvane");

  // Nothing to go on: the fixed literals.
  env.set("HOME", std::nullopt);
  // With HOME gone too, the install root moves to /opt while the user data hangs directly below
  // the file system root.
  EXPECT_EQ(paths::install_root(), fs::path("/opt/Orvane Launcher"));
  EXPECT_EQ(paths::user_data_dir(), fs::path("/Orvane"));
  EXPECT_EQ(paths::log_dir(), fs::path("/Orvane/logs"));
  EXPECT_EQ(paths::default_ugc_cache_dir(), fs::path("/Orvane/UGC"));
  // Nothing was created on the way.
  EXPECT_FALSE(fs::exists(env.program_files() / "Orvane Launcher"));
}

TEST(Paths, LibraryFolderAndFolderNames) {
  // The suffix is added unless the last component already is exactly OrvaneLibrary, compared with
  // case. A trailing slash does not hide that component and is kept.
  const std::pair<const char*, const char*> under[] = {
      {"/games", "/games/OrvaneLibrary"},
      {"/games/OrvaneLibrary", "/games/OrvaneLibrary"},
      {"/games/OrvaneLibrary/", "/games/OrvaneLibrary/"},
      {"/games/orvanelibrary", "/games/orvanelibrary/OrvaneLibrary"},
      {"/games/ORVANELIBRARY", "/games/ORVANELIBRARY/OrvaneLibrary"},
      {"/games/OrvaneLibraryX", "/games/OrvaneLibraryX/OrvaneLibrary"},
      {"/games/", "/games/OrvaneLibrary"},
  };
  for (const auto& [in, out] : under) EXPECT_EQ(paths::library_dir_under(in), fs::path(out)) << in;

  // One underscore replaces each character, not each byte: C3 A4 gives one, the four-byte
  // character plus "!" gives two, and the stray FF byte gives one.
  const std::pair<const char*, const char*> names[] = {
      {"My-Game-2", "My-Game-2"},  {"my.game 2", "my_game_2"}, {"a_b", "a_b"}, {"Spiel-\xC3\xA4", "Spiel-_"},
      {"\xF0\x9F\x8E\xAE!", "__"}, {"a/b\\c..", "a_b_c__"},    {"", ""},       {"x\xFFy", "x_y"},
  };
  for (const auto& [in, out] : names) EXPECT_EQ(paths::folder_name(in), out) << in;

  // Only the id goes through the replacement; the library folder stays as given.
  EXPECT_EQ(paths::app_install_dir("/games/OrvaneLibrary", "abc.def"), fs::path("/games/OrvaneLibrary/abc_def"));
  // The settings module offers the same functions.
  EXPECT_EQ(orvane_launcher_core::settings::folder_name("a.b"), "a_b");
}

}  // namespace
