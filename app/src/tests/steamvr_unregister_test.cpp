// The launcher's --steamvr-unregister switch, run as the desktop runs it:
// SteamVR's and Steam's entries gone, and no log written.
#include <filesystem>
#include <string>
#include <string_view>
#include <variant>

#include <gtest/gtest.h>

#include "platform/read_file.hpp"
#include "steamvr/parts.hpp"
#include "steamvr/registration.hpp"
#include "steamvr/shortcut/artwork.hpp"
#include "steamvr/shortcut/library.hpp"
#include "test-support/build_paths.hpp"
#include "test-support/command.hpp"
#include "test-support/fake_steamvr.hpp"
#include "test-support/files.hpp"
#include "test-support/temp_env.hpp"

namespace {

namespace stdfs = std::filesystem;
namespace vr = orvane::steamvr;
using test_support::write_file;

// The test registers both sides in its own process, then runs the launcher with the switch as a
// child process and looks at the files left behind. SteamVR's side is set up first, while there is
// no Steam folder; the folder, registry.vdf and the shortcuts follow. The ASSERTs before the run
// make sure there is something to remove, so the later checks can't pass on an empty setup.
std::string read(const stdfs::path& p) { return platform::read_file(p).value(); }

TEST(SteamVrUnregisterSwitch, RemovesEverythingWithoutALog) {
  test_support::TempEnv env;
  test_support::FakeSteamVr steamvr(env);
  // Read back after the run, when the manifest's name must not be in it.
  write_file(steamvr.config() / "appconfig.json", "{}");
  vr::SteamVrParts parts;
  EXPECT_TRUE(vr::register_with_steamvr(parts, true));  // before Steam exists, so only SteamVR's side is set up
  ASSERT_TRUE(stdfs::exists(vr::manifest_path()));

  const auto steam = env.root() / "Steam";
  const auto user = steam / "userdata/1001/config";
  stdfs::create_directories(user);
  // The calls below get the Steam folder as an argument; the launcher's command line names none,
  // and this file holds the path.
  write_file(env.home() / ".steam/registry.vdf",
             "\"Registry\" { \"HKCU\" { \"Software\" { \"Valve\" { \"Steam\" { \"SteamPath\" \"" + steam.string() +
                 "\" } } } } }");
  ASSERT_EQ(vr::shortcut::apply_all_users(steam, true, test_support::program_path("orvane-launcher")), 0u);
  // Built from the same program path as the call above, so that the appids name the images it
  // wrote.
  const auto entries = vr::shortcut::wanted_entries(test_support::program_path("orvane-launcher"));
  ASSERT_TRUE(stdfs::exists(vr::shortcut::grid_image_names(user / "grid", entries[0].appid)[0]));

  const auto run = test_support::run_command({test_support::program_path("orvane-launcher"), "--steamvr-unregister"});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(read(steamvr.config() / "appconfig.json").find("tolmek.vrmanifest"), std::string::npos);
  EXPECT_FALSE(stdfs::exists(vr::manifest_path()));
  EXPECT_FALSE(stdfs::exists(vr::image_path()));
  const auto list = vr::shortcut::parse_vdf(read(user / "shortcuts.vdf")).value();
  // The list file must still be there and parse, with its "shortcuts" map left empty; a deleted
  // file would fail the test.
  EXPECT_TRUE(std::get<vr::shortcut::VdfMap>(vr::shortcut::find(list, "shortcuts")->value).empty());
  for (const auto& e : entries) {
    for (const auto& p : vr::shortcut::grid_image_names(user / "grid", e.appid)) EXPECT_FALSE(stdfs::exists(p)) << p;
  }
  // The folder itself must be missing, so an empty logs folder would fail too.
  EXPECT_FALSE(stdfs::exists(env.home() / ".local/state/Orvane/logs"));
}

}  // namespace
