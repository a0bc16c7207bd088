#include "platform/known_folders.hpp"

#include <unistd.h>

#include <filesystem>
#include <fstream>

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
