#include "platform/known_folders.hpp"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "test-support/temp_env.hpp"

namespace {
using platform::KnownFolder;
using platform::known_folder;

TEST(KnownFolders, FollowTheXdgVariables) {
  test_support::TempEnv env;
  const auto home = env.home();
  EXPECT_EQ(known_folder(KnownFolder::Home), home);
  EXPECT_EQ(known_folder(KnownFolder::Applications), home / ".local/share/applications");
  EXPECT_EQ(known_folder(KnownFolder::Autostart), home / ".config/autostart");
  EXPECT_EQ(known_folder(KnownFolder::Runtime), env.root() / "run");
  EXPECT_EQ(known_folder(KnownFolder::Desktop), home / "Desktop");

  std::ofstream(home / ".config/user-dirs.dirs") << "# comment\nXDG_DESKTOP_DIR=\"$HOME/Bureau\"\n";
  EXPECT_EQ(known_folder(KnownFolder::Desktop), home / "Bureau");
  std::ofstream(home / ".config/user-dirs.dirs") << "XDG_DESKTOP_DIR=\"$HOME\"\n";
  EXPECT_EQ(known_folder(KnownFolder::Desktop), home);

  // The other user folders exist only where the file names them.
  EXPECT_EQ(known_folder(KnownFolder::Documents), std::nullopt);
  std::ofstream(home / ".config/user-dirs.dirs") << "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n"
                                                 << "XDG_PUBLICSHARE_DIR=\"/srv/public\"\n";
  EXPECT_EQ(known_folder(KnownFolder::Documents), home / "Dokumente");
  EXPECT_EQ(known_folder(KnownFolder::Public), "/srv/public");
  EXPECT_EQ(known_folder(KnownFolder::Music), std::nullopt);

  // Relative XDG values are ignored, as the base-directory rules say.
  env.set("XDG_DATA_HOME", "relative/share");
  EXPECT_EQ(known_folder(KnownFolder::DataHome), home / ".local/share");
  env.set("XDG_STATE_HOME", std::nullopt);
  EXPECT_EQ(known_folder(KnownFolder::StateHome), home / ".local/state");
  env.set("HOME", std::nullopt);
  EXPECT_EQ(known_folder(KnownFolder::StateHome), std::nullopt);
}

// user-dirs.dirs is a file of shell assignments: each line is read as the
// shell reads it, the last one that sets a name counts, and a line the shell
// would read otherwise (or not at all) is left out.
TEST(KnownFolders, UserDirsAreReadAsTheShellReadsThem) {
  test_support::TempEnv env;
  const auto home = env.home();
  struct Case {
    std::string file;
    std::optional<std::filesystem::path> documents;
  };
  const Case cases[] = {
      {R"(XDG_DOCUMENTS_DIR="$HOME/My \"Docs\"")", home / "My \"Docs\""},
      {R"(XDG_DOCUMENTS_DIR="$HOME/a\\b\$c\`d\e")", home / "a\\b$c`d\\e"},
      {R"(XDG_DOCUMENTS_DIR="/srv/Docs")", "/srv/Docs"},
      {"XDG_DOCUMENTS_DIR=\"$HOME/First\"\nXDG_DOCUMENTS_DIR=\"$HOME/Second\"\n", home / "Second"},
      {"  XDG_DOCUMENTS_DIR=\"$HOME/Docs\"  \n", home / "Docs"},
      {R"(XDG_DOCUMENTS_DIR="$HOME//Docs")", home / "Docs"},
      {R"(XDG_DOCUMENTS_DIR="$HOME/")", home},
      // Left out: the shell would join, expand or stop, or the line holds a NUL.
      {R"(XDG_DOCUMENTS_DIR="$HOME/My "Docs"")", std::nullopt},
      {R"(XDG_DOCUMENTS_DIR="$HOME/Docs"x)", std::nullopt},
      {R"(XDG_DOCUMENTS_DIR="$HOME/Docs)", std::nullopt},
      {R"(XDG_DOCUMENTS_DIR="$HOME/Docs\")", std::nullopt},
      {R"(XDG_DOCUMENTS_DIR="$HOME/$USER")", std::nullopt},
      {R"(XDG_DOCUMENTS_DIR="$HOMEDIR/Docs")", std::nullopt},
      {R"(XDG_DOCUMENTS_DIR="$HOME/`id`")", std::nullopt},
      {R"(XDG_DOCUMENTS_DIR="\$HOME/Docs")", std::nullopt},
      {R"(XDG_DOCUMENTS_DIR=$HOME/Docs)", std::nullopt},
      {std::string("XDG_DOCUMENTS_DIR=\"$HOME/Do\0cs\"", 31), std::nullopt},
      // A line left out leaves the one before it.
      {"XDG_DOCUMENTS_DIR=\"$HOME/Docs\"\nXDG_DOCUMENTS_DIR=\"$HOME/Bad\"x\n", home / "Docs"},
  };
  for (const Case& c : cases) {
    std::ofstream(home / ".config/user-dirs.dirs", std::ios::binary | std::ios::trunc) << c.file;
    EXPECT_EQ(known_folder(KnownFolder::Documents), c.documents) << c.file;
  }
  // Where the line is left out, the default stands.
  std::ofstream(home / ".config/user-dirs.dirs", std::ios::trunc) << R"(XDG_DESKTOP_DIR="$HOME/My "Desk"")";
  EXPECT_EQ(known_folder(KnownFolder::Desktop), home / "Desktop");
}

// A runtime folder another user can write to, or that another user owns,
// is not the session's to use: the private fallback stands in.
TEST(KnownFolders, ARuntimeFolderOthersCanWriteIsNotUsed) {
  test_support::TempEnv env;
  const auto run = env.root() / "run";
  const auto fallback = std::filesystem::path(fmt::format("/tmp/orvane-runtime-{}", ::getuid()));
  std::filesystem::permissions(run, std::filesystem::perms::all, std::filesystem::perm_options::replace);
  EXPECT_EQ(known_folder(KnownFolder::Runtime), fallback);
  std::filesystem::permissions(
      run, std::filesystem::perms::owner_all | std::filesystem::perms::group_read | std::filesystem::perms::others_exec,
      std::filesystem::perm_options::replace);
  EXPECT_EQ(known_folder(KnownFolder::Runtime), run) << "readable is fine";
  if (::getuid() == 0) {
    ASSERT_EQ(::chown(run.c_str(), 65534, 65534), 0);
    EXPECT_EQ(known_folder(KnownFolder::Runtime), fallback) << "another user's";
  }
}

}  // namespace
