// The launcher's own files damaged on disk (a folder, a dangling link or a
// file it may not read in their place): the back end starts, answers, and a
// later save works, through the command harness against real files.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app-test-support/update_fixture.hpp"
#include "orvane-launcher-core/paths.hpp"
#include "platform/credential_store.hpp"
#include "state/launcher_state.hpp"
#include "test-support/files.hpp"
#include "test-support/seal.hpp"

namespace {

namespace fs = std::filesystem;
using update_fixture::install_args;
using update_fixture::Invoke;

enum class Damage { Folder, DanglingLink, Unreadable };

std::string damage_name(const ::testing::TestParamInfo<Damage>& info) {
  switch (info.param) {
    case Damage::Folder: return "Folder";
    case Damage::DanglingLink: return "DanglingLink";
    case Damage::Unreadable: return "Unreadable";
  }
  return "Unknown";
}

struct DamagedFile : update_fixture::UpdateFixture, ::testing::WithParamInterface<Damage> {
  test_support::Depot depot = test_support::make_depot("d1", 1024, 1);
  fs::path kpm_home = env.root() / "kpm";

  DamagedFile() { env.set("KPM_HOME", kpm_home.string()); }

  void SetUp() override {
    if (GetParam() == Damage::Unreadable && ::geteuid() == 0)
      GTEST_SKIP() << "running as root: a file of mode 000 is still readable";
  }

  // Puts the damage where the file goes.
  void damage(const fs::path& file) const {
    fs::create_directories(file.parent_path());
    switch (GetParam()) {
      case Damage::Folder: test_support::write_file(file / "inside", "x"); break;
      case Damage::DanglingLink: fs::create_symlink(file.parent_path() / "gone", file); break;
      case Damage::Unreadable:
        test_support::write_file(file, "{}");
        ::chmod(file.c_str(), 0);
        break;
    }
  }

  void publish(std::string version) {
    if (depot.manifest.files.empty()) depot.add(cdn, "data.bin", test_support::Bytes(3000, 7));
    offer(std::move(version), depot);
  }
};

TEST_P(DamagedFile, SettingsOnAFirstStart) {
  damage(orvane_launcher_core::paths::settings_path());
  Invoke invoke;
  EXPECT_TRUE(invoke.call("get_settings").starts_with(R"({"ok":{"default_install_dir":)"));
  const std::string saved = invoke.call("set_log_level", R"({"level":"debug"})");
  EXPECT_TRUE(saved.starts_with(R"({"ok":)")) << saved;
  EXPECT_EQ(invoke.finish().exit_code, 0);
  EXPECT_EQ(read_settings().log_level, "debug");
}

TEST_P(DamagedFile, InstalledAppsRegistry) {
  damage(orvane::state::state_path());
  sign_in();
  publish("1.0.0");
  Invoke invoke;
  EXPECT_TRUE(invoke.call("get_settings").starts_with(R"({"ok":)"));
  const std::string installed = invoke.call("install_updates", install_args());
  EXPECT_TRUE(installed.starts_with(R"({"ok":{"version":"1.0.0")")) << installed;
  EXPECT_EQ(invoke.finish().exit_code, 0);
  auto st = orvane::state::read_state_at(orvane::state::state_path());
  ASSERT_TRUE(st) << st.error().chain();
  EXPECT_TRUE(st->installed_apps.contains("g"));
}

TEST_P(DamagedFile, InstalledStateOfAGame) {
  damage(game_dir("g") / ".kxsync");
  sign_in();
  publish("1.0.0");
  Invoke invoke;
  const std::string check = invoke.call("check_for_updates", R"({"gameId":"g"})");
  EXPECT_TRUE(check.starts_with(R"({"ok":)")) << check;
  EXPECT_NE(check.find(R"("kind":"available","installed_version":null,"available_version":"1.0.0")"), std::string::npos)
      << check;
  const std::string installed = invoke.call("install_updates", install_args());
  EXPECT_TRUE(installed.starts_with(R"({"ok":{"version":"1.0.0")")) << installed;
  EXPECT_EQ(invoke.finish().exit_code, 0);
  const kdist_core::update::Updater updater(game_dir("g"), kdist_core::Platform::Windows);
  EXPECT_EQ(kdist_core::update::installed_version(updater), "1.0.0");
  EXPECT_EQ(test_support::read_file(game_dir("g") / "data.bin"), std::string(3000, '\7'));
}

TEST_P(DamagedFile, PackageManagerConfiguration) {
  const fs::path config = kpm_home / "config.json";
  damage(config);
  Invoke invoke;
  // A link to nothing is an absent file; otherwise the error names the file
  // and nothing replaces it until the user has dealt with it.
  const std::string prefs = invoke.call("kpm_prefs");
  if (GetParam() == Damage::DanglingLink) {
    EXPECT_TRUE(prefs.starts_with(R"({"ok":)")) << prefs;
  } else {
    EXPECT_TRUE(prefs.starts_with(R"({"err":)")) << prefs;
    EXPECT_NE(prefs.find("config.json"), std::string::npos) << prefs;
    fs::remove_all(config);
  }
  const std::string saved = invoke.call("kpm_set_prefs", R"({"update":{"prerelease":true}})");
  EXPECT_NE(saved.find(R"("prerelease":true)"), std::string::npos) << saved;
  EXPECT_EQ(invoke.finish().exit_code, 0);
  EXPECT_NE(test_support::read_file(config).find("prerelease"), std::string::npos);
}

TEST_P(DamagedFile, CredentialFile) {
  const fs::path folder = orvane_launcher_core::paths::user_data_dir();
  damage(platform::credential_file_path(folder));
  Invoke invoke;
  EXPECT_TRUE(invoke.call("get_settings").starts_with(R"({"ok":)"));
  EXPECT_EQ(invoke.finish().exit_code, 0);
  // A folder or link goes aside; a file it cannot read may hold secrets and stays.
  auto store = platform::open_file_store(folder);
  const bool written = store->write({"orvane", "session"}, "s").has_value();
  EXPECT_EQ(written, GetParam() != Damage::Unreadable);
  if (written) {
    EXPECT_EQ(store->read({"orvane", "session"}), "s");
  }
}

INSTANTIATE_TEST_SUITE_P(Damages, DamagedFile,
                         ::testing::Values(Damage::Folder, Damage::DanglingLink, Damage::Unreadable), damage_name);

}  // namespace
