// The SteamVR steps of a launch: VR profiles and the profile for a link's
// mode, identifying the started game to SteamVR (the fake OpenVR library
// records the calls), and the notice when a link did not start the game.
#include <unistd.h>

#include <filesystem>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/shell_events.hpp"
#include "game/vr/vr_launch.hpp"
#include "logging/capture.hpp"
#include "runtime/clock.hpp"
#include "shell/headless_shell.hpp"
#include "test-support/fake_steamvr.hpp"
#include "test-support/files.hpp"
#include "test-support/helper_program.hpp"
#include "test-support/running_program.hpp"
#include "test-support/temp_env.hpp"

namespace {

namespace fs = std::filesystem;
namespace game_vr = orvane::game::vr;
using kdist_core::LaunchProfile;
using ::testing::Contains;

// Sets only the id and the name. The other fields, the platform among them, keep their defaults
// and so are the same in all profiles built here.
LaunchProfile named(std::string id, std::string name) {
  LaunchProfile p;
  p.id = std::move(id);
  p.name = std::move(name);
  return p;
}

// The cases pin down matching by whole words in either the id or the name, with case ignored. An
// underscore, a hyphen or Unicode white space ends a word, so "vr_mode" and "Open-VR" count while
// "vrx" does not.
TEST(VrLaunch, VrProfiles) {
  const std::pair<LaunchProfile, bool> cases[] = {
      {named("desktop", "Desktop"), false},
      {named("vr", "Play"), true},
      {named("p1", "Play in XR"), true},
      {named("p1", "vr_mode"), true},
      {named("a", "Steam VR"), true},
      {named("a", "Open XR"), true},
      {named("a", "Open\u00a0VR"), true},     // a no-break space
      {named("a", "Steam\u2003\tVR"), true},  // an em space and a tab
      {named("a", "STEAMVR"), true},
      {named("openxr", ""), true},
      {named("oeuvre", "Oeuvre"), false},  // the letters inside a longer word
      {named("a", "vrx"), false},
      {named("a", "Open-VR"), true},
  };
  for (const auto& [p, vr_profile] : cases) EXPECT_EQ(game_vr::is_vr_profile(p), vr_profile) << p.id << " / " << p.name;
  // The id and the name are searched as one text without spaces or case: "Ab" and "C d" read as
  // "abcd". The text searched for is not treated the same way, so the space in "ab cd" makes it
  // miss.
  EXPECT_TRUE(game_vr::profile_text_contains(named("Ab", "C d"), "abcd"));
  EXPECT_FALSE(game_vr::profile_text_contains(named("Ab", "C d"), "ab cd"));
}

TEST(VrLaunch, ProfileForMode) {
  const auto desktop = named("desktop", "Desktop");
  const auto steamvr = named("vr", "VR (SteamVR)");
  const auto openxr = named("xr", "OpenXR");
  // A VR profile by its name alone, and one that mentions neither OpenVR nor SteamVR, so it
  // competes with `openxr` on equal terms.
  const auto word_vr = named("headset", "VR");
  using Profiles = std::vector<LaunchProfile>;
  struct Case {
    const char* name;
    Profiles profiles;
    bool want_vr;
    std::optional<std::string> id;
  };
  // The order inside each list matters. `openxr` stands before `steamvr` to show that the
  // preference beats the position, and before `word_vr` to show that the first VR profile wins
  // when nothing is preferred.
  const Case cases[] = {
      {"vr request picks the VR profile", {desktop, steamvr}, true, "vr"},
      {"desktop request picks the desktop one", {desktop, steamvr}, false, "desktop"},
      {"only VR profiles: no desktop profile", {steamvr, openxr}, false, std::nullopt},
      {"SteamVR preferred to an earlier OpenXR", {openxr, steamvr}, true, "vr"},
      {"any VR profile when no OpenVR or SteamVR", {desktop, openxr, word_vr}, true, "xr"},
      {"no VR profile", {desktop}, true, std::nullopt},
      {"no profiles", {}, false, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(game_vr::pick_launch_profile(c.profiles, c.want_vr), c.id) << c.name;

  // A folder without recorded profiles has none to give.
  test_support::TempEnv env;
  EXPECT_EQ(game_vr::pick_launch_profile(env.root() / "none", "g", true), std::nullopt);
  EXPECT_FALSE(game_vr::profile_is_vr(env.root() / "none", "g", "vr"));
}

// The members depend on their order: `steamvr` and `install` are built from `env`, and `pause`
// works on `clock` and `looks`, so each must be declared after what it uses.
struct Identify : ::testing::Test {
  // The client is looked for among all of the machine's processes: a name of
  // this process's own keeps the client another test (or another run of
  // these tests) starts from being taken for this one's.
  const std::string client_name = fmt::format("Tolmek-{}.exe", ::getpid());
  test_support::TempEnv env;
  logging::LogCapture logs;
  test_support::FakeSteamVr steamvr{env};
  fs::path install = env.root() / "install";
  runtime::ManualClock clock;
  int looks = 0;
  // Counts each wait and moves the manual clock forward in place of sleeping, so a test of the
  // full waiting time finishes at once.
  orvane::steamvr::Pause pause{clock, [this](orvane::steamvr::Pause::duration d) {
                                 ++looks;
                                 clock.advance(d);
                               }};

  // Expects exactly one log entry with the message and returns its `pid` field. Without an entry
  // it returns an empty text in place of indexing, so the test fails but runs on.
  std::string only(std::string_view message) {
    auto found = logs.find(message);
    EXPECT_EQ(found.size(), 1u) << message;
    return found.empty() ? std::string() : found[0].field("pid").value_or("");
  }
};

TEST_F(Identify, StartedClientByItsFileName) {
  test_support::RunningCopy game(install / "bin" / "Game.x86_64");
  // The program runs as "Game.x86_64" and is asked for as "GAME.X86_64", which shows that the file
  // name is compared without regard to case.
  game_vr::identify_client(steamvr.library(), install, install / "bin" / "GAME.X86_64");
  EXPECT_EQ(only("steamvr launch: identified the client"), std::to_string(game.pid()));
  EXPECT_THAT(steamvr.calls(), Contains("call 11 " + std::to_string(game.pid()) + " com.orvane.tolmek"));

  // The copy is still running from the same folder, so this shows that a process there under
  // another file name is not taken for the client.
  game_vr::identify_client(steamvr.library(), install, install / "bin" / "other");
  only("steamvr launch: client process not found to identify");

  // From here the fake answers the call recorded above with 101 in place of success, and the
  // number must come back in the logged error.
  steamvr.set_answers(11, {101});
  game_vr::identify_client(steamvr.library(), install, install / "bin" / "Game.x86_64");
  auto failed = logs.find("steamvr launch: could not identify the client");
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(failed[0].field("error"), "EVRApplicationError 101");
}

TEST_F(Identify, AntiCheatClientUnderItsLauncher) {
  // EACLauncher.exe (a shell) starts the client named by the anti-cheat settings.
  test_support::write_file(install / "EasyAntiCheat" / "Settings.json",
                           fmt::format(R"({{"executable":"bin/{}"}})", client_name));
  const fs::path launcher = install / "EACLauncher.exe";
  const fs::path client = install / "bin" / client_name;
  fs::create_directories(client.parent_path());
  // A copy of the shell under the launcher's name gives a process that runs from the install
  // folder as EACLauncher.exe and can start the client as its child.
  fs::copy_file("/bin/sh", launcher);
  fs::copy_file(test_support::helper_program(), client);
  fs::permissions(client, fs::perms::owner_all);
  // A background job of a script would get an empty standard input, so the shell's own is kept as
  // descriptor 3 and handed to the client. The client's output is discarded, which leaves its
  // process id from `echo $!` as the first line to compare with. The final `wait` keeps the
  // launcher alive as the client's parent.
  test_support::RunningProgram eac(
      {launcher.string(), "-c", R"(exec 3<&0; "$0" wait <&3 3<&- >/dev/null & echo $!; wait)", client.string()});
  game_vr::identify_anticheat_client(steamvr.library(), install, pause);
  EXPECT_EQ(only("steamvr launch: identified the Easy Anti-Cheat client"), eac.first_line());
  EXPECT_THAT(steamvr.calls(), Contains("call 11 " + eac.first_line() + " com.orvane.tolmek"));
}

TEST_F(Identify, AntiCheatClientThatNeverStarts) {
  // The settings name a client, but no program is started, so each look comes up empty until the
  // time is over.
  test_support::write_file(install / "EasyAntiCheat" / "Settings.json",
                           fmt::format(R"({{"executable":"bin/{}"}})", client_name));
  const auto start = clock.now();
  game_vr::identify_anticheat_client(steamvr.library(), install, pause);
  auto warned = logs.find("steamvr launch: the Easy Anti-Cheat client did not start within a minute");
  ASSERT_EQ(warned.size(), 1u);
  // The log carries the bare file name, although the settings give it with the "bin/" folder.
  EXPECT_EQ(warned[0].field("game"), client_name);
  // 120 waits that add up to one minute on the manual clock come to half a second each on average.
  EXPECT_EQ(looks, 120);
  EXPECT_EQ(clock.now() - start, std::chrono::minutes(1));
  EXPECT_TRUE(steamvr.calls().empty());
}

TEST(VrLaunch, NotStartedNotice) {
  test_support::TempEnv env;
  logging::LogCapture logs;
  shell::HeadlessShell app(shell::build_app_context({}));
  // The window is hidden first, so finding it visible below proves that the notice brought it
  // back.
  ASSERT_TRUE(app.hide_window("main"));
  orvane::core::ShellEvents events(app);
  game_vr::notify_not_started(events, "Tolmek", "Sign in to the launcher to start it.");
  app.pump();
  EXPECT_TRUE(app.window_state("main")->visible);
  ASSERT_EQ(app.notifications().size(), 1u);
  EXPECT_EQ(app.notifications()[0].first, "Tolmek couldn't start");
  EXPECT_EQ(app.notifications()[0].second, "Sign in to the launcher to start it.");
  auto logged = logs.find("steamvr launch: not started");
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0].field("detail"), "Sign in to the launcher to start it.");
}

}  // namespace
