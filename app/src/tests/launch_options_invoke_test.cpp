// The launch options commands through the command harness: the profiles a
// game offers, options saved only where they differ from the profile's own,
// and the dry run that starts nothing.
#include <filesystem>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app-test-support/launch_fixture.hpp"
#include "app-test-support/update_fixture.hpp"
#include "orvane-launcher-core/launch_resolution.hpp"
#include "state/launcher_state.hpp"
#include "test-support/files.hpp"

namespace {

namespace fs = std::filesystem;
using kdist_core::Platform;
using update_fixture::Invoke;

// Sets up two installed games: "g" with two profiles the tests can use, and "lin" with a Linux
// profile only. The first has a real script that would leave a report if it were ever run, which
// is how the dry run is checked.
struct LaunchOptions : update_fixture::UpdateFixture {
  LaunchOptions() {
    orvane::state::LauncherState st;
    for (const char* id : {"g", "lin"})
      EXPECT_TRUE(orvane::state::register_installed_app(st, id, id, game_dir(id), "1"));
    // The profile keeps its backslash path as written, and the launch options show it that way;
    // the dry run turns it into bin/game.sh under the game's folder.
    auto desktop = launch_fixture::profile("desktop", "bin\\game.sh");
    desktop.args = {"-a"};
    desktop.env = {{"X", "1"}};
    // Has neither an executable nor a working directory, so those two keys are absent from its
    // defaults. That lets a test tell an absent executable from an empty one.
    auto vr = launch_fixture::profile("vr", std::nullopt);
    vr.name = "VR";
    vr.args = {"-vr"};
    vr.working_dir.reset();
    launch_fixture::write_kxsync(game_dir("g"), {desktop, vr});
    launch_fixture::write_game_script(game_dir("g") / "bin" / "game.sh", report());
    auto linux_only = launch_fixture::profile("l", "game.sh");
    linux_only.platform = Platform::Linux;
    launch_fixture::write_kxsync(game_dir("lin"), {linux_only});
  }
  fs::path report() const { return env.root() / "report"; }
  // Adds a custom game and gives back its id. If that fails it gives back the raw answer, so the
  // next comparison shows the error text.
  std::string custom_game(Invoke& invoke, const std::string& executable = "/bin/true") {
    const std::string added = invoke.call(
        "add_custom_game", fmt::format(R"({{"game":{{"name":"C","executable":"{}","args":["-c"]}}}})", executable));
    // Cuts the value out of {"ok":...}: six characters in front and one brace behind, seven in
    // all. For {"ok":[]}, nine characters, that leaves the two of []. An error answer is cut so
    // that it starts with a colon, which does not parse, and the raw text is returned.
    auto v = records::parse(added.substr(6, added.size() - 7));
    return v && v->find("id") ? v->find("id")->as_string() : added;
  }
  // The options go in as JSON text, not as a quoted string, so a test can pass objects with
  // missing or doubled fields.
  static std::string options_args(std::string_view profile, std::string_view options) {
    return fmt::format(R"({{"gameId":"g","profileId":"{}","options":{}}})", profile, options);
  }
};

// Compared as text, so the order of the keys matters. The doubled backslash is JSON's escape for
// one, as the raw string leaves it alone.
constexpr std::string_view desktop_defaults =
    R"({"args":["-a"],"env":{"X":"1"},"working_dir":"bin","executable":"bin\\game.sh"})";

// The Linux profile is not offered, so "lin" falls back to the single custom entry, as does a game
// that is not installed. A custom game has no profiles to choose from and gets an empty list.
TEST_F(LaunchOptions, ProfilesOfThisPlatform) {
  Invoke invoke;
  EXPECT_EQ(invoke.call("launch_profiles", R"({"gameId":"g"})"),
            R"({"ok":[{"id":"desktop","name":"desktop"},{"id":"vr","name":"VR"}]})");
  EXPECT_EQ(invoke.call("launch_profiles", R"({"gameId":"lin"})"),
            R"({"ok":[{"id":"custom","name":"Custom executable"}]})");
  EXPECT_EQ(invoke.call("launch_profiles", R"({"gameId":"not-installed"})"),
            R"({"ok":[{"id":"custom","name":"Custom executable"}]})");
  const std::string id = custom_game(invoke);
  EXPECT_EQ(invoke.call("launch_profiles", fmt::format(R"({{"gameId":"{}"}})", id)), R"({"ok":[]})");
  invoke.finish();
}

// Follows the saved options through their whole life: untouched, changed for two profiles, then
// set back one by one until nothing about the game is left in the settings.
TEST_F(LaunchOptions, SavedOnlyWhereTheyDiffer) {
  Invoke invoke;
  // The numbered placeholder puts the same defaults in both places, as an untouched profile has
  // equal values and defaults.
  const std::string unchanged =
      fmt::format(R"({{"ok":{{"values":{0},"defaults":{0},"customized":false}}}})", desktop_defaults);
  EXPECT_EQ(invoke.call("get_launch_options", R"({"gameId":"g","profileId":"desktop"})"), unchanged);
  // A profile id no windows profile has: the first one's values.
  EXPECT_EQ(invoke.call("get_launch_options", R"({"gameId":"g","profileId":"other"})"), unchanged);
  EXPECT_EQ(invoke.call("get_launch_options", R"({"gameId":"lin","profileId":"custom"})"),
            R"({"ok":{"values":{"args":[],"env":{}},"defaults":{"args":[],"env":{}},"customized":false}})");

  // Leaves out the working directory and the executable. They are missing from the answer's values
  // too, so saved options replace the profile's as a whole and are not merged key by key.
  const std::string changed = R"({"args":["-b"],"env":{}})";
  EXPECT_EQ(invoke.call("set_launch_options", options_args("desktop", changed)),
            fmt::format(R"({{"ok":{{"values":{},"defaults":{},"customized":true}}}})", changed, desktop_defaults));
  // An empty executable differs from none.
  EXPECT_EQ(
      invoke.call("set_launch_options", options_args("vr", R"({"args":["-vr"],"executable":""})")),
      R"({"ok":{"values":{"args":["-vr"],"env":{},"executable":""},"defaults":{"args":["-vr"],"env":{}},"customized":true}})");
  // Read from the settings themselves: one entry for desktop and one for vr.
  EXPECT_EQ(read_settings().launch_overrides.at("g").size(), 2u);
  EXPECT_EQ(invoke.call("get_launch_options", R"({"gameId":"g","profileId":"desktop"})"),
            fmt::format(R"({{"ok":{{"values":{},"defaults":{},"customized":true}}}})", changed, desktop_defaults));

  // Back to the defaults: the customisation goes, then the game's entry.
  EXPECT_EQ(invoke.call("set_launch_options", options_args("desktop", desktop_defaults)), unchanged);
  // The game's entry is still there because vr is customised, so at() finds it; only the desktop
  // part is gone.
  EXPECT_EQ(read_settings().launch_overrides.at("g").count("desktop"), 0u);
  // No env is given, which equals the profile's empty one, so this counts as the default and
  // removes the last customisation.
  EXPECT_EQ(invoke.call("set_launch_options", options_args("vr", R"({"args":["-vr"]})")),
            R"({"ok":{"values":{"args":["-vr"],"env":{}},"defaults":{"args":["-vr"],"env":{}},"customized":false}})");
  EXPECT_EQ(read_settings().launch_overrides.count("g"), 0u);
  // Looks at the file's text as well, so an empty entry left behind for the game would be noticed.
  EXPECT_EQ(test_support::read_file(orvane_launcher_core::paths::settings_path()).find("launch_overrides\":{\"g\""),
            std::string::npos);

  // extra_args is accepted as another name for args, so giving both fills the same field twice.
  // That is refused with an error instead of letting one of them win.
  const std::string duplicate =
      invoke.call("set_launch_options", options_args("desktop", R"({"args":["a"],"extra_args":["b"]})"));
  EXPECT_TRUE(duplicate.starts_with(R"({"err":"invalid args `options` for command `set_launch_options`: )"))
      << duplicate;
  EXPECT_NE(duplicate.find("duplicate field `args`"), std::string::npos) << duplicate;
  invoke.finish();
}

// Goes through an installed game, an unknown one, a custom one and a custom one whose file is
// gone. Each gets a full description of the launch, with the reason in the note when it could not
// go ahead.
TEST_F(LaunchOptions, DryRunStartsNothing) {
  Invoke invoke;
  const std::string dir = game_dir("g").string();
  // No profile is named, so the first is used. Arguments come in the order profile, request, then
  // the launcher's channel, which shows placeholders because no pipe is opened for a dry run.
  EXPECT_EQ(invoke.call("dry_run_launch", R"({"gameId":"g","req":{"extra_args":["-x"]}})"),
            fmt::format(R"({{"ok":{{"spawned":false,"executable":"{0}/bin/game.sh","args":["-a","-x",)"
                        R"("--orvane-launcher-ipc=<read>,<write>"],"env":{{"X":"1"}},"working_dir":"{0}/bin",)"
                        R"("profile_id":"desktop","note":"dry-run: no process spawned"}}}})",
                        dir));
  // Taken from the core library, so a new wording there does not break this test.
  const std::string unavailable(
      orvane_launcher_core::game::status_text(orvane_launcher_core::game::LaunchStatus::Unavailable));
  // Without an executable the answer still names the folder the game would have and the channel
  // argument, but no profile.
  EXPECT_EQ(invoke.call("dry_run_launch", R"({"gameId":"missing","req":{}})"),
            fmt::format(R"({{"ok":{{"spawned":false,"executable":null,"args":["--orvane-launcher-ipc=<read>,<write>"],)"
                        R"("env":{{}},"working_dir":"{}","profile_id":null,"note":"{}"}}}})",
                        game_dir("missing").string(), unavailable));
  // A custom game gets no channel argument, and its working directory is the executable's own
  // folder, /bin for /bin/true.
  const std::string id = custom_game(invoke);
  EXPECT_EQ(invoke.call("dry_run_launch", fmt::format(R"({{"gameId":"{}","req":{{"extra_args":["-x"]}}}})", id)),
            R"({"ok":{"spawned":false,"executable":"/bin/true","args":["-c","-x"],"env":{},"working_dir":"/bin",)"
            R"("profile_id":null,"note":"dry-run: no process spawned"}})");
  // A custom game whose executable went away after it was added.
  const fs::path gone = env.root() / "gone" / "game.sh";
  test_support::write_file(gone, "#!/bin/sh\n");
  const std::string gone_id = custom_game(invoke, gone.string());
  fs::remove(gone);
  EXPECT_EQ(invoke.call("dry_run_launch", fmt::format(R"({{"gameId":"{}","req":{{}}}})", gone_id)),
            fmt::format(R"({{"ok":{{"spawned":false,"executable":null,"args":["-c"],"env":{{}},"working_dir":"{0}",)"
                        R"("profile_id":null,"note":"Executable not found: {1}. Edit the game to fix its path."}}}})",
                        gone.parent_path().string(), gone.string()));
  // Ended before looking for the report, so that a script started by mistake has not merely been
  // missed because the program was still at work.
  invoke.finish();
  EXPECT_FALSE(fs::exists(report()));
}

}  // namespace
