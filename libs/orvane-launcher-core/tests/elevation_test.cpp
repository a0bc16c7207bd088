/*
 * Tests which folders may be granted to the user with raised rights, and how the install root is
 * created when the user cannot write there. check_grant_target is driven with a table of paths,
 * while ensure_install_root gets a fake elevation runner, so no real prompt appears. Together they
 * pin the error texts, the worker's command line and the rule that a refused or writable folder
 * does not prompt.
 */
#include "orvane-launcher-core/elevation.hpp"

#include <unistd.h>

#include <gtest/gtest.h>

#include "logging/capture.hpp"
#include "platform/elevation.hpp"
#include "test-support/files.hpp"
#include "test-support/temp_env.hpp"

namespace {
namespace fs = std::filesystem;
using orvane_launcher_core::elevation::check_grant_target;
using orvane_launcher_core::elevation::ensure_install_root;
using platform::ElevatedOutcome;

constexpr std::string_view contains_text = "it contains or is the protected                      system directory";
constexpr std::string_view inside_text = "it lies inside the protected system directory";

TEST(Elevation, GrantTargets) {
  test_support::TempEnv env;
  const std::string pf = env.program_files().string();
  struct Case {
    std::string folder;
    std::string_view refusal;  // empty: allowed
    std::string named = {};
  };
  // Being or holding a protected folder is refused for every entry. Lying inside one is refused
  // for /usr and /etc but allowed for /home and the program folder, because installs belong there.
  const Case cases[] = {
      {"/usr", contains_text, "/usr"},
      {"/USR/", contains_text, "/usr"},  // letter case only ever refuses more
      {"/home", contains_text, "/home"},
      {"/var/../home", contains_text, "/home"},
      {"/", contains_text, "/usr"},     // the first protected folder it holds
      {"/lib", contains_text, "/lib"},  // a link to /usr/lib here
      {pf, contains_text, pf},
      {"/usr/lib/x", inside_text, "/usr"},
      {"/etc/orvane/new", inside_text, "/etc"},
      {pf + "/Orvane Launcher", {}},
      {(env.home() / "new").string(), {}},
      {"/home/someone/new folder", {}},
      {"/opt/Orvane Launcher", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    auto r = check_grant_target(c.folder);
    if (c.refusal.empty()) {
      EXPECT_TRUE(r) << r.error();
      continue;
    }
    ASSERT_FALSE(r);
    // The message repeats the folder as the caller wrote it, so "/var/../home" appears unresolved
    // here.
    EXPECT_TRUE(r.error().starts_with("refusing to grant write access to " + c.folder + ": ")) << r.error();
    EXPECT_NE(r.error().find(c.refusal), std::string::npos) << r.error();
    // The leading space and the ". Choose" after it pin the whole name; "/usr/lib" would not pass
    // for "/usr".
    EXPECT_NE(r.error().find(" " + c.named + ". Choose"), std::string::npos) << r.error();
  }
}

// Stands in for the elevation prompt: it records each command line and returns the preset answer.
// The callback captures this, so a Runner must outlive the Elevation made from it.
struct Runner {
  ElevatedOutcome answer;
  std::vector<std::vector<std::string>> seen;
  platform::Elevation elevation() {
    return platform::Elevation({[this](const std::vector<std::string>& argv) {
                                  seen.push_back(argv);
                                  return answer;
                                },
                                true, std::nullopt});
  }
};

TEST(Elevation, UnwritableRootGoesThroughTheWorker) {
  test_support::TempEnv env;
  logging::LogCapture logs;
  test_support::write_file(env.root() / "file", "x");
  // The parent is a regular file, so this folder cannot be created even when the tests run as
  // root.
  const fs::path below_file = env.root() / "file" / "root";
  // The last case has the worker report success although the folder still cannot exist, which
  // proves that the result is checked again afterwards.
  const std::pair<ElevatedOutcome, std::string> cases[] = {
      {{ElevatedOutcome::Kind::Cancelled, 0, {}},
       "elevation was cancelled - the install directory could not be created"},
      {{ElevatedOutcome::Kind::Failed, 0, "no agent"}, "failed to raise the elevation prompt: no agent"},
      {{ElevatedOutcome::Kind::Exited, 1, {}}, "elevated setup failed (exit code 1)"},
      {{ElevatedOutcome::Kind::Exited, 0, {}},
       "install directory " + below_file.string() + " is still not writable after the elevation step"},
  };
  for (const auto& [answer, text] : cases) {
    Runner runner{answer, {}};
    auto r = ensure_install_root(below_file, runner.elevation());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), text);
    // One request per attempt: a failed answer must not lead to a second prompt.
    ASSERT_EQ(runner.seen.size(), 1u);
    // The worker is the running program itself, started with the grant flag, the folder and the id
    // of the user who is to receive access.
    EXPECT_EQ(runner.seen[0],
              (std::vector<std::string>{fs::read_symlink("/proc/self/exe").string(), "--orvane-elevated-grant",
                                        below_file.string(), std::to_string(::getuid())}));
  }
  // Four cases above, one log line for each.
  EXPECT_EQ(logs.find("install root not writable - requesting elevation to create it and grant write access").size(),
            4u);

  // Writable: no prompt, no log line, no probe left behind.
  Runner runner{{ElevatedOutcome::Kind::Exited, 0, {}}, {}};
  // Neither "new" nor "root" exists, so this also shows that missing parents are created without
  // elevation.
  const fs::path fine = env.root() / "new" / "root";
  EXPECT_TRUE(ensure_install_root(fine, runner.elevation()));
  EXPECT_TRUE(runner.seen.empty());
  EXPECT_TRUE(fs::is_empty(fine));
  // A protected folder is refused before any prompt.
  EXPECT_FALSE(ensure_install_root("/proc/orvane", runner.elevation()));
  // The same runner is still unused, so the refusal came before the request; the unchanged count
  // of 4 below shows that it came before the log line too.
  EXPECT_TRUE(runner.seen.empty());
  EXPECT_EQ(logs.find("install root not writable - requesting elevation to create it and grant write access").size(),
            4u);
}

}  // namespace
