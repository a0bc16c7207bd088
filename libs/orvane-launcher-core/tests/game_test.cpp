/*
 * Tests how a game launch is put together, from variable expansion to the final check against the
 * install folder. The first group covers the cache_dir variable and its use in overrides. The
 * second follows a launch through its stages: resolve_launch picks a profile and merges overrides,
 * check_resolution turns the result into real paths and a status, and load_launch_config reads the
 * profiles recorded at install time. Tables of cases hold most of the rules, and captured logs
 * confirm the reported reasons.
 */
#include "orvane-launcher-core/game.hpp"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "kdist-core/update/state.hpp"
#include "logging/capture.hpp"
#include "orvane-launcher-core/launch_resolution.hpp"
#include "test-support/temp_env.hpp"

namespace {

namespace game = orvane_launcher_core::game;

// Surrounding white space is trimmed from the cache folder; when nothing remains, no variable is
// defined at all, rather than one with an empty value.
TEST(Game, LaunchVariables) {
  EXPECT_EQ(game::launch_vars("  /cache/ugc \t"), (game::LaunchVars{{"cache_dir", "/cache/ugc"}}));
  EXPECT_TRUE(game::launch_vars(" \t\n").empty());
  // Unicode white space counts too (no-break and ideographic spaces).
  EXPECT_EQ(game::launch_vars("\u00a0/c\u3000"), (game::LaunchVars{{"cache_dir", "/c"}}));
  EXPECT_TRUE(game::launch_vars("\u2003").empty());
  EXPECT_TRUE(game::launch_vars("").empty());
}

// Expansion works on whole entries: a value that uses an undefined variable removes its entry, as
// with OTHER. Text that is not a complete ${name} stays as written, and "$$" gives one "$", so
// LITERAL comes out as "${cache_dir}" without being expanded.
TEST(Game, OverrideEnvironmentExpansion) {
  const auto vars = game::launch_vars(" /c ");
  const std::map<std::string, std::string> env = {
      {"CACHE", "${cache_dir}"},     {"BARE", "$cache_dir"},       {"OTHER", "${home}"},    {"EMPTY", ""},
      {"MIXED", "x=${cache_dir}/y"}, {"LITERAL", "$${cache_dir}"}, {"OPEN", "${cache_dir"},
  };
  EXPECT_EQ(game::expand_env(env, vars), (std::map<std::string, std::string>{{"BARE", "$cache_dir"},
                                                                             {"CACHE", "/c"},
                                                                             {"EMPTY", ""},
                                                                             {"LITERAL", "${cache_dir}"},
                                                                             {"MIXED", "x=/c/y"},
                                                                             {"OPEN", "${cache_dir"}}));
  // A blank cache folder defines no variable: every use of it drops out.
  EXPECT_EQ(game::expand_env(env, game::launch_vars("  ")),
            (std::map<std::string, std::string>{
                {"BARE", "$cache_dir"}, {"EMPTY", ""}, {"LITERAL", "${cache_dir}"}, {"OPEN", "${cache_dir"}}));
}

// The same rule applied to a whole override: an argument with an undefined variable is left out
// and its neighbours keep their order.
TEST(Game, ResolveOverrides) {
  orvane_launcher_core::settings::LaunchOverrides o;
  o.args = {"-a", "--cache=${cache_dir}", "${nope}", "-z"};
  o.env = {{"X", "${cache_dir}"}};
  o.working_dir = "${cache_dir}/w";
  o.executable = "/bin/game";
  auto r = game::resolve_overrides(o, game::launch_vars("/c"));
  EXPECT_EQ(r.args, (std::vector<std::string>{"-a", "--cache=/c", "-z"}));
  EXPECT_EQ(r.env, (std::map<std::string, std::string>{{"X", "/c"}}));
  EXPECT_EQ(r.working_dir, "/c/w");
  // With no variables the working folder cannot be expanded, so it counts as not set instead of
  // becoming "/w".
  EXPECT_EQ(game::resolve_overrides(o, {}).working_dir, std::nullopt);
  o.working_dir.reset();
  EXPECT_EQ(game::resolve_overrides(o, {}).working_dir, std::nullopt);
}

}  // namespace

// ---- Launch resolution ------------------------------------------------------

namespace {

using kdist_core::LaunchProfile;
using kdist_core::Platform;
using orvane_launcher_core::settings::LaunchOverrides;
using orvane_launcher_core::settings::ProfileOverrides;
namespace fs = std::filesystem;

// Every profile gets the same environment and working folder, so an expected "pw" or P=1 shows
// that the value came from the profile and not from an override.
LaunchProfile profile(std::string id, Platform platform, std::optional<std::string> exe,
                      std::vector<std::string> args = {}) {
  LaunchProfile p;
  p.id = std::move(id);
  p.name = p.id;
  p.platform = platform;
  p.executable = std::move(exe);
  p.args = std::move(args);
  p.env = {{"P", "1"}};
  p.working_dir = "pw";
  return p;
}

// Pins the order of choice: the requested profile, then the saved selection, then the first one
// for the platform. Ids that are unknown or belong to another platform are passed over. The
// "custom" entry is used just when no profile fits the platform. An override entry replaces
// arguments, environment and working folder as a whole, while its executable replaces the
// profile's when it is not blank.
TEST(LaunchResolution, ChoosesAndMergesAsTheUserExpects) {
  const std::vector<LaunchProfile> windows = {
      profile("desktop", Platform::Windows, "Game.exe", {"-a", "--cache=${cache_dir}", "-${nope}", "$x"}),
      profile("vr", Platform::Windows, "Game.exe", {"-vr"}),
      profile("linux", Platform::Linux, "game.sh"),
  };
  // Windows is the platform asked for below, so this list counts as having no usable profile.
  const std::vector<LaunchProfile> linux_only = {profile("linux", Platform::Linux, "game.sh")};
  LaunchOverrides custom;
  // The spaces around the path must be gone from the result.
  custom.executable = "  /opt/mine/run.sh ";
  custom.args = {"--c"};
  // An entry that exists but is empty differs from no entry: it clears the profile's arguments,
  // environment and working folder.
  LaunchOverrides empty_args;  // saved with no arguments at all
  LaunchOverrides blank_exe;
  // White space alone counts as no executable. With a profile its own executable remains; in the
  // "custom" entry there is nothing to fall back on, so no launch results.
  blank_exe.executable = " \t";
  blank_exe.args = {"--o"};
  blank_exe.env = {{"O", "${cache_dir}"}};
  blank_exe.working_dir = "ow";

  struct Case {
    const char* what;
    const std::vector<LaunchProfile>& profiles;
    std::optional<std::string> requested;
    std::optional<std::string> selected;
    ProfileOverrides overrides;
    std::string cache_dir;
    // Empty when no launch can be resolved. The last value of a ResolvedLaunch is true when the
    // executable came from an override.
    std::optional<game::ResolvedLaunch> want;
  };
  // Extra arguments from the caller come last, after those of the profile or the override, and an
  // override does not remove them.
  const std::vector<std::string> x = {"--extra"};
  // clang-format off: one row per case
  const Case cases[] = {
      {"first windows profile; blank cache folder drops its argument", windows, {}, {}, {}, " ",
       game::ResolvedLaunch{"desktop", {"-a", "$x", "--extra"}, "Game.exe", "pw", {{"P", "1"}}, false}},
      {"cache folder expanded", windows, {}, {}, {}, " /ugc ",
       game::ResolvedLaunch{"desktop", {"-a", "--cache=/ugc", "$x", "--extra"}, "Game.exe", "pw", {{"P", "1"}}, false}},
      {"request beats selection", windows, "vr", "desktop", {}, "",
       game::ResolvedLaunch{"vr", {"-vr", "--extra"}, "Game.exe", "pw", {{"P", "1"}}, false}},
      {"unknown request falls to the selection", windows, "nope", "vr", {}, "",
       game::ResolvedLaunch{"vr", {"-vr", "--extra"}, "Game.exe", "pw", {{"P", "1"}}, false}},
      {"unknown request and selection fall to the first", windows, "nope", "linux", {}, "",
       game::ResolvedLaunch{"desktop", {"-a", "$x", "--extra"}, "Game.exe", "pw", {{"P", "1"}}, false}},
      {"overrides with empty args keep only extra args", windows, {}, {}, {{"desktop", empty_args}}, "",
       game::ResolvedLaunch{"desktop", {"--extra"}, "Game.exe", std::nullopt, {}, false}},
      {"blank override executable keeps the profile's", windows, {}, {}, {{"desktop", blank_exe}}, "/u",
       game::ResolvedLaunch{"desktop", {"--o", "--extra"}, "Game.exe", "ow", {{"O", "/u"}}, false}},
      {"override executable trimmed", windows, {}, {}, {{"desktop", custom}}, "",
       game::ResolvedLaunch{"desktop", {"--c", "--extra"}, "/opt/mine/run.sh", std::nullopt, {}, true}},
      {"custom entry ignored while a windows profile exists", windows, "custom", {}, {{"custom", custom}}, "",
       game::ResolvedLaunch{"desktop", {"-a", "$x", "--extra"}, "Game.exe", "pw", {{"P", "1"}}, false}},
      {"only linux profiles: the custom entry", linux_only, {}, {}, {{"custom", custom}}, "",
       game::ResolvedLaunch{"custom", {"--c", "--extra"}, "/opt/mine/run.sh", std::nullopt, {}, true}},
      {"only linux profiles, no custom entry", linux_only, {}, {}, {}, "", std::nullopt},
      {"no profiles, blank custom executable", {}, {}, {}, {{"custom", blank_exe}}, "", std::nullopt},
  };
  // clang-format on
  for (const auto& c : cases) {
    game::LaunchContext ctx{x, c.requested, c.cache_dir};
    EXPECT_EQ(game::resolve_launch(c.profiles, Platform::Windows, ctx, c.overrides, c.selected), c.want) << c.what;
  }
  // A profile without an executable resolves without one.
  auto bare = game::resolve_launch({profile("d", Platform::Windows, std::nullopt)}, Platform::Windows, {}, {}, {});
  // A missing executable does not stop the resolution; check_resolution later reports such a
  // launch as unavailable.
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->executable, std::nullopt);
}

// Compares the two path checks. Both treat backslashes as separators, drop "." and doubled
// slashes, and refuse drive letters, network paths and ".." parts, even in "bin/../../x". They
// differ on "/x": is_within refuses it, while path_within returns an absolute path unchanged.
TEST(LaunchResolution, WithinTheInstallFolder) {
  const fs::path root = "/games/T";
  struct Case {
    std::string_view path;
    std::optional<fs::path> within;
    std::optional<fs::path> path_within;
  };
  // "." and the empty path name the install folder itself, and neither function accepts that as a
  // path within it.
  const Case cases[] = {
      {"bin\\game.sh", root / "bin/game.sh", root / "bin/game.sh"},
      {"./bin//game.sh", root / "bin/game.sh", root / "bin/game.sh"},
      {"..\\x.exe", std::nullopt, std::nullopt},
      {"bin/../../x", std::nullopt, std::nullopt},
      {"C:\\x.exe", std::nullopt, std::nullopt},
      {"\\\\server\\share\\x.exe", std::nullopt, std::nullopt},
      {"/x", std::nullopt, fs::path("/x")},
      {"\\x", std::nullopt, std::nullopt},
      {".", std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(game::is_within(root, c.path), c.within) << c.path;
    EXPECT_EQ(game::path_within(root, c.path), c.path_within) << c.path;
  }
}

// Creates the parent folders as well, so a test can name a nested file directly.
void touch(const fs::path& p) {
  fs::create_directories(p.parent_path());
  std::ofstream(p) << "#!/bin/sh\n";
}

// Checks the step from a resolved launch to real files. A profile's executable must lie in the
// install folder, whereas a custom one may be an absolute path elsewhere. A missing file and an
// escaping path are different results: the first keeps the path that was looked for, the second
// gives no path and logs the reason.
TEST(LaunchResolution, CheckAgainstTheInstallFolder) {
  test_support::TempDir dir;
  const fs::path install = dir / "T";
  // Lies beside the install folder, so it can be reached by an absolute path or through "..".
  const fs::path elsewhere = dir / "elsewhere/run.sh";
  touch(install / "bin/game.sh");
  touch(elsewhere);
  // A folder named as the executable also counts as Ready in the cases below; the expected status
  // rests on existence.
  fs::create_directories(install / "Data");
  fs::create_directories(install / "work");

  // Fixed id, arguments and environment, so the loop can check that they pass through unchanged
  // whatever the status.
  auto resolved = [](std::string exe, bool custom, std::optional<std::string> wd = std::nullopt) {
    return game::ResolvedLaunch{"p", {"-a"}, std::move(exe), std::move(wd), {{"E", "1"}}, custom};
  };
  using S = game::LaunchStatus;
  struct Case {
    game::ResolvedLaunch r;
    S status;
    fs::path executable;
    // Null when the case expects no particular log line.
    const char* log;
  };
  const Case cases[] = {
      {resolved("bin\\game.sh", false), S::Ready, install / "bin/game.sh", nullptr},
      {resolved("Data", false), S::Ready, install / "Data", nullptr},
      {resolved("bin/missing.sh", false), S::ProfileExecutableMissing, install / "bin/missing.sh", nullptr},
      {resolved("..\\x.exe", false),
       S::Unavailable,
       {},
       "launch blocked: profile executable escapes the install directory"},
      {resolved("C:\\x.exe", false),
       S::Unavailable,
       {},
       "launch blocked: profile executable escapes the install directory"},
      {resolved("/x", false), S::Unavailable, {}, "launch blocked: profile executable escapes the install directory"},
      {resolved(elsewhere.string(), true), S::Ready, elsewhere, nullptr},
      {resolved((dir / "nowhere.sh").string(), true), S::CustomExecutableMissing, dir / "nowhere.sh", nullptr},
      {resolved("../elsewhere/run.sh", true),
       S::Unavailable,
       {},
       "launch blocked: custom executable escapes the install directory"},
  };
  for (const auto& c : cases) {
    // A new capture for each case keeps earlier lines out of the count of exactly one.
    logging::LogCapture logs;
    auto check = game::check_resolution(install, c.r, "app-1");
    EXPECT_EQ(check.status, c.status) << *c.r.executable;
    EXPECT_EQ(check.executable, c.executable) << *c.r.executable;
    EXPECT_EQ(check.args, c.r.args);
    EXPECT_EQ(check.env, c.r.env);
    EXPECT_EQ(check.profile_id, "p");
    // No case sets a working folder, so the install folder is the default even when the launch is
    // blocked.
    EXPECT_EQ(check.working_dir, install);
    if (c.log) {
      auto found = logs.find(c.log);
      ASSERT_EQ(found.size(), 1u) << c.log;
      // The log carries the executable as configured, not a normalised path.
      EXPECT_EQ(found[0].field("executable"), *c.r.executable);
      EXPECT_EQ(found[0].field("app_id"), "app-1");
    }
  }

  // Working folders: only one inside the install folder is kept.
  const std::pair<std::string, fs::path> folders[] = {
      {".", install},
      {"", install},
      {"/tmp", install},
      {"..\\up", install},
      {"work", install / "work"},
      {"work\\sub", install / "work/sub"},
  };
  // Folders outside the install folder, an absolute "/tmp" included, fall back to it without
  // blocking the launch. "work/sub" was not created, so the folder need not exist to be kept.
  for (const auto& [wd, want] : folders)
    EXPECT_EQ(game::check_resolution(install, resolved("bin/game.sh", false, wd), "a").working_dir, want) << wd;

  // Nothing resolved, or no executable: unavailable, the install folder, nothing else.
  auto none = game::check_resolution(install, std::nullopt, "a");
  EXPECT_EQ(none.status, S::Unavailable);
  EXPECT_EQ(none.working_dir, install);
  EXPECT_TRUE(none.args.empty() && none.env.empty() && !none.profile_id);
  auto no_exe = resolved("x", false, "work");
  // Without an executable the status is Unavailable, yet the working folder and profile id are
  // still filled in, unlike the result for a launch that was not resolved.
  no_exe.executable.reset();
  auto unavailable = game::check_resolution(install, no_exe, "a");
  EXPECT_EQ(unavailable.status, S::Unavailable);
  EXPECT_EQ(unavailable.working_dir, install / "work");
  EXPECT_EQ(unavailable.profile_id, "p");
}

TEST(LaunchResolution, LoadsTheRecordedProfiles) {
  test_support::TempDir dir;
  logging::LogCapture logs;
  // Nothing has been recorded in the empty folder, so the result is an empty configuration and a
  // log line rather than an error.
  EXPECT_TRUE(game::load_launch_config(dir.path(), Platform::Windows, "app-1").empty());
  ASSERT_EQ(logs.find("no cached app launch config (not installed, or state file unreadable)").size(), 1u);

  kdist_core::update::InstallState state;
  state.version = "1.0";
  state.game_id = "app-1";
  state.branch = "main";
  // One profile for the platform asked for and one for another.
  state.config.launch = {profile("a", Platform::Windows, "A.exe"), profile("l", Platform::Linux, "l.sh")};
  ASSERT_TRUE(
      kdist_core::update::write_install_state(kdist_core::update::Updater(dir.path(), Platform::Windows), state));
  // The whole configuration comes back, with the Linux profile included; choosing by platform is
  // left to resolve_launch.
  EXPECT_EQ(game::load_launch_config(dir.path(), Platform::Windows, "app-1"), state.config);
  auto loaded = logs.find("loaded app launch config");
  ASSERT_EQ(loaded.size(), 1u);
  // The two counts differ on purpose: both profiles were loaded, but one fits Windows.
  EXPECT_EQ(loaded[0].field("profiles"), "2");
  EXPECT_EQ(loaded[0].field("host_profiles"), "1");
}

}  // namespace
