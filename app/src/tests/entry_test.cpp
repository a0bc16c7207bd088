// Process entry: the elevated worker, the maintenance flags and the
// launch-link mode, in-process and through the real executable.
#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "lib.hpp"
#include "logging/capture.hpp"
#include "orvane-launcher-core/elevation.hpp"
#include "orvane-launcher-core/paths.hpp"
#include "steamvr/launch_link.hpp"
#include "steamvr/stub.hpp"
#include "test-support/build_paths.hpp"
#include "test-support/command.hpp"
#include "test-support/temp_env.hpp"

namespace fs = std::filesystem;

namespace {

using Args = std::vector<std::string>;

// Each case is a whole argument list, program name first. A number is the exit code early_exit
// asks for, and nullopt means it leaves the launch to go on.
TEST(Entry, EarlyExitCodes) {
  test_support::TempEnv env;
  // The account running the test is the one granted access, so the case that succeeds needs no
  // second account.
  const std::string uid = std::to_string(::getuid());
  const std::string granted = (env.root() / "granted").string();
  // Code 2 marks a malformed worker call: a missing account or a path that is not valid UTF-8.
  // Code 1 marks a well-formed call that could not be carried out. The worker flag counts only in
  // first place, while the maintenance flags are found after other arguments too. They must match
  // in full, so "--remove-shortcuts2" is not taken for "--remove-shortcuts".
  const std::pair<Args, std::optional<int>> cases[] = {
      {{"l", "--orvane-elevated-grant", "/x"}, 2},
      {{"l", "--orvane-elevated-grant"}, 2},
      {{"l", "--orvane-elevated-grant", "/x\xff", uid}, 2},
      {{"l", "--orvane-elevated-grant", granted, "not-an-account"}, 1},
      {{"l", "--orvane-elevated-grant", "/", uid}, 1},  // a system folder
      {{"l", "--orvane-elevated-grant", "/usr", uid}, 1},
      {{"l", "--orvane-elevated-grant", granted, uid}, 0},
      {{"l", "x", "--orvane-elevated-grant", "/x", uid}, std::nullopt},  // only as the first argument
      {{"l", "a", "--steamvr-unregister"}, 0},
      {{"l", "--remove-shortcuts"}, 0},
      {{"l", "--steamvr-unregister=1", "--remove-shortcuts2"}, std::nullopt},
      {{"l"}, std::nullopt},
  };
  for (const auto& [args, code] : cases) {
    // The length check keeps args[1] from being read in the last case, which holds only the
    // program name.
    SCOPED_TRACE(args.size() > 1 ? args[1] + " " + args.back() : "no arguments");
    EXPECT_EQ(orvane::early_exit(args), code);
  }
  // Nothing in the test makes this folder, so its presence shows that the case with code 0 did
  // real work.
  EXPECT_TRUE(fs::is_directory(granted));
}

TEST(Entry, ProtectedFolders) {
  test_support::TempEnv env;
  using orvane_launcher_core::elevation::check_grant_target;
  // The spelling of a path must not get it past the check: "/etc/" has a trailing slash, and
  // "/var/../home" has to be resolved to "/home" before it is compared.
  for (const char* refused : {"/", "/usr", "/etc/", "/var/../home"}) {
    auto r = check_grant_target(refused);
    // This must stop the test on failure, because the next line reads r.error(), which a granted
    // target does not have.
    ASSERT_FALSE(r) << refused;
    EXPECT_NE(r.error().find("protected                      system directory"), std::string::npos) << r.error();
  }
  // A folder below a refused kind of place can still pass, so the check must not refuse everything
  // under the root.
  for (const char* allowed : {"/opt/Orvane Launcher", "/var/games/x", "/tmp/new/folder"})
    EXPECT_TRUE(check_grant_target(allowed)) << allowed;
}

TEST(Entry, LaunchLinks) {
  test_support::TempEnv env;
  using orvane::steamvr::LaunchLink;
  using orvane::steamvr::parse_launch_link;
  // The path loses its outer slashes but keeps inner ones and its percent escapes, while the query
  // is decoded: "mod%65=v%72" reads as mode=vr. The first mode wins, so "mode=VR&mode=desktop"
  // gives true. A mode other than vr gives false, and no mode leaves the field empty. The scheme
  // ignores case but "launch" does not.
  const std::pair<const char*, std::optional<LaunchLink>> cases[] = {
      {"k-launcher://launch/game1", LaunchLink{"game1", std::nullopt}},
      {"K-Launcher://launch//game1/vr/?x=1&mode=VR&mode=desktop", LaunchLink{"game1/vr", true}},
      {"k-launcher://launch/g%20x?mode=desktop", LaunchLink{"g%20x", false}},
      {"k-launcher://launch/g?mod%65=v%72", LaunchLink{"g", true}},
      {"k-launcher://launch/g?mode=v+r", LaunchLink{"g", false}},
      {"k-launcher://launch", LaunchLink{"", std::nullopt}},
      {"k-launcher://launch/", LaunchLink{"", std::nullopt}},
      {"k-launcher://launch/game1/", LaunchLink{"game1", std::nullopt}},
      {"k-launcher://launch/game1/vr", LaunchLink{"game1/vr", std::nullopt}},
      {"k-launcher://launch/game1?mode=vr", LaunchLink{"game1", true}},
      {"k-launcher://launch/game1?mode=desktop&mode=vr", LaunchLink{"game1", false}},
      {"k-launcher://launch/game1?mode=vr#mode=desktop", LaunchLink{"game1", true}},
      {"k-launcher://LAUNCH/g", std::nullopt},
      {"k-launcher://auth/callback?code=1", std::nullopt},
      {"https://launch/g", std::nullopt},
      {"k-launcher:launch/g", std::nullopt},
      {"not a url", std::nullopt},
  };
  // A link without a game still parses, to an empty id, and must stay distinct from nullopt, which
  // means it is no launch link at all.
  for (const auto& [text, link] : cases) EXPECT_EQ(parse_launch_link(text), link) << text;
}

TEST(Entry, StubMode) {
  test_support::TempEnv env;
  // The capture has to exist before the run calls below, or the final check would have no record
  // of them to search.
  logging::LogCapture logs;
  using orvane::steamvr::stub::stub_link;
  const std::string link = "k-launcher://launch/game1?mode=vr";
  EXPECT_EQ(stub_link({"l", link}), link);
  EXPECT_EQ(stub_link({"l", "k-launcher://auth/x", "--flag", link}), link);
  // The flag switches stub mode off wherever it stands, before or after the link.
  EXPECT_EQ(stub_link({"l", "--handle-launch-link", link}), std::nullopt);
  EXPECT_EQ(stub_link({"l", link, "--handle-launch-link"}), std::nullopt);
  EXPECT_EQ(stub_link({link}), std::nullopt);  // the program path is not an argument
  EXPECT_EQ(stub_link({"l", "k-launcher://auth/callback"}), std::nullopt);
  // Both calls must decline, for different reasons: the first carries the flag, the second has a
  // link of another kind.
  EXPECT_FALSE(orvane::steamvr::stub::run("com.orvane.launcher", {"l", "--handle-launch-link", link}));
  EXPECT_FALSE(orvane::steamvr::stub::run("com.orvane.launcher", {"l", "k-launcher://kpm/add-repo"}));
  EXPECT_TRUE(logs.find("steam launch: handing the link to the launcher").empty());
}

TEST(Entry, RealExecutableEarlyExits) {
  test_support::TempEnv env;
  // The path is worked out up front but checked only after all four runs, so any one of them
  // creating the folder fails the test.
  const fs::path logs = orvane_launcher_core::paths::log_dir();
  // The account argument is left out, so the real program must end with 2, as early_exit does
  // in-process.
  auto worker =
      test_support::run_command({test_support::program_path("orvane-launcher"), "--orvane-elevated-grant", "/x"}, {},
                                test_support::ExpectedEnd::exit(2));
  EXPECT_EQ(worker.out, "");
  // The middle set puts both flags behind a stray argument, so one run has to accept them together
  // and out of first place.
  for (const Args& extra : {Args{"--steamvr-unregister"}, Args{"a", "--steamvr-unregister", "--remove-shortcuts"},
                            Args{"--remove-shortcuts"}}) {
    Args argv{test_support::program_path("orvane-launcher")};
    argv.insert(argv.end(), extra.begin(), extra.end());
    auto r = test_support::run_command(argv);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "");
  }
  EXPECT_FALSE(fs::exists(logs)) << "a maintenance flag created the log folder";
}

}  // namespace
