// Launch links handled by the running launcher, through the command harness
// against the loopback service and CDN: who may start what, one link at a
// time, and the maker's game installed first or started without a session.
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app-test-support/launch_fixture.hpp"
#include "app-test-support/update_fixture.hpp"
#include "core/config.hpp"
#include "state/launcher_state.hpp"
#include "test-support/files.hpp"
#include "test-support/running_program.hpp"

namespace {

namespace fs = std::filesystem;
using update_fixture::Invoke;

// Each test prepares the state file, the game's folder or the service first, then starts a harness
// and sends it a link line. That line carries no id to match an answer by, so the tests wait for
// log texts and notices instead, and those waits also fix the order of the steps. Where a game
// starts, its script writes the arguments it got to a report file, which is compared last.
const std::string maker(orvane::config::builtin::game_id);

struct LaunchLinkTask : update_fixture::UpdateFixture {
  fs::path report = env.root() / "report";

  // Adds to the state already on disk, or to an empty one when none can be read. A failed ASSERT
  // here returns from this helper only: the test is marked failed but its body goes on.
  static void register_game(const std::string& id, const std::string& name) {
    auto st = orvane::state::read_state_at(orvane::state::state_path()).value_or(orvane::state::LauncherState{});
    ASSERT_TRUE(orvane::state::register_installed_app(st, id, name, game_dir(id), "1.0"));
  }
  static std::string link_line(std::string_view game) {
    return fmt::format(R"({{"link":"k-launcher://launch/{}"}})", game);
  }
  // The prefix ends before the body and title, so a notice with any text counts.
  static bool is_notice(const std::string& line) { return line.starts_with(R"({"shell":{"notify")"); }
  static std::size_t notices(const Invoke::Result& r) {
    return std::count_if(r.lines.begin(), r.lines.end(), is_notice);
  }
  // The game's launch link through a harness of its own, which ends once the
  // game has started and ended (at once, so its exit is seen before the
  // harness goes): whether each was seen, and the run.
  struct LinkRun {
    bool started = false;
    bool exited = false;
    Invoke::Result run;
  };
  static LinkRun start_through_link(const std::string& game) {
    Invoke invoke;
    invoke.send(link_line(game));
    LinkRun out;
    out.started = invoke.wait_for_log("steamvr launch: started");
    // The exit is waited for only after a start was seen; otherwise exited stays false without a
    // second wait.
    out.exited =
        out.started && invoke.wait_for([](const std::string& l) { return l.starts_with(R"({"event":"game-exited")"); });
    out.run = invoke.finish();
    return out;
  }
};

TEST_F(LaunchLinkTask, SignedOutOtherGameIsAskedToSignIn) {
  register_game("g", "Game G");
  Invoke invoke;
  invoke.send(link_line("g"));
  auto notice = invoke.wait_for(is_notice);
  // The optional itself is compared, so a notice that never came fails here and is not
  // dereferenced.
  EXPECT_EQ(notice,
            R"({"shell":{"notify":{"body":"Sign in to the launcher to start it.","title":"Game G couldn't start"}}})");
  invoke.finish();
}

TEST_F(LaunchLinkTask, UnknownGameShowsTheWindowOnly) {
  Invoke invoke;
  // Hidden first, so that a visible window at the end is the link's doing.
  EXPECT_EQ(invoke.call("plugin:window|hide", R"({"label":"main"})"), R"({"ok":null})");
  invoke.send(link_line("nope"));
  ASSERT_TRUE(invoke.wait_for_log("launch link names a game that is not installed; ignored"));
  // The window is shown right after that line.
  std::string visible;
  // The log line comes before the window is shown, so the first calls may still answer false;
  // after 500 calls the loop gives up and the check below fails.
  for (int i = 0; i < 500 && visible != R"({"ok":true})"; ++i)
    visible = invoke.call("plugin:window|is_visible", R"({"label":"main"})");
  EXPECT_EQ(visible, R"({"ok":true})");
  auto run = invoke.finish();
  EXPECT_EQ(notices(run), 0u);
}

TEST_F(LaunchLinkTask, GameThatRunsAlreadyIsLeftAlone) {
  register_game("g", "Game G");
  test_support::write_file(game_dir("g") / "run.sh", test_support::waiting_script);
  // Started from the game's folder before the harness, so the game is running when the link
  // arrives; it is declared before invoke and so outlives it.
  test_support::RunningProgram script({"/bin/sh", "run.sh"}, game_dir("g"));
  Invoke invoke;
  invoke.send(link_line("g"));
  ASSERT_TRUE(invoke.wait_for_log("steamvr launch: the game is already running"));
  auto run = invoke.finish();
  EXPECT_EQ(notices(run), 0u);
  EXPECT_EQ(run.log.find("steamvr launch: not started"), std::string::npos);
}

TEST_F(LaunchLinkTask, SecondLinkWhileTheFirstWaitsIsDropped) {
  sign_in();
  register_game("g", "Game G");
  std::mutex m;
  std::condition_variable cv;
  bool released = false;
  // Holds each request under this prefix until released is set, then answers it with status 500.
  // This keeps the first link in progress while the second one arrives.
  svc.server().route_prefix("GET", "/v1/client/", [&](const test_support::HttpRequest&) {
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return released; });
    test_support::HttpResponse failed;
    failed.status = 500;
    return failed;
  });
  Invoke invoke;
  invoke.send(link_line("g"));
  invoke.send(link_line("g"));
  // The service is let go only after this line. Released earlier, the first link could be over
  // before the second is read, and nothing would be dropped.
  ASSERT_TRUE(invoke.wait_for_log("steamvr launch: one is already being handled"));
  {
    std::lock_guard lock(m);
    released = true;
  }
  cv.notify_all();
  // The first goes on: the check failed, the folder holds no game.
  auto notice = invoke.wait_for(is_notice);
  ASSERT_TRUE(notice);
  EXPECT_NE(notice->find("Game G couldn't start"), std::string::npos) << *notice;
  invoke.finish();
}

TEST_F(LaunchLinkTask, MakerGameIsInstalledFirstThenStarted) {
  sign_in();
  test_support::Depot depot = test_support::make_depot("d1", 1024, 1);
  const std::string text = launch_fixture::game_script_text(report);
  // A reference to the depot's own entry, so the permissions set through it on the next line must
  // come before publish.
  auto& script = depot.add(cdn, "bin/game.sh", test_support::Bytes(text.begin(), text.end()));
  script.permissions = kdist_core::manifest::Permissions{true, std::nullopt};
  auto vm = test_support::version_manifest(maker, "main", "2.0.0", {depot.publish(cdn)}, cdn.base_url());
  vm.config.launch = {launch_fixture::profile("desktop", "bin/game.sh")};
  test_support::serve_version_manifest(svc, vm);

  const auto [started, exited, run] = start_through_link(maker);
  ASSERT_TRUE(started) << run.log;
  EXPECT_TRUE(exited);
  auto st = orvane::state::read_state_at(orvane::state::state_path());
  // register_game was not called in this test, so the entry was made while the link was handled.
  ASSERT_TRUE(st && st->installed_apps.contains(maker));
  EXPECT_EQ(st->installed_apps.at(maker).display_name, "TOLMEK");
  EXPECT_NE(run.log.find("steamvr launch: updating first"), std::string::npos);
  // Waits at most 3000 times 10 ms, about 30 seconds. The script writes a .tmp file and renames
  // it, so a report that exists is whole.
  for (int i = 0; i < 3000 && !fs::exists(report); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(test_support::read_file(report).starts_with("--orvane-launcher-ipc=")) << test_support::read_file(report);
}

TEST_F(LaunchLinkTask, SignedOutMakerGameStartsItsAntiCheatLauncherDirectly) {
  register_game(maker, "Tolmek");
  auto p = launch_fixture::profile("eac", "EACLauncher.exe");
  p.args = {"-a"};
  // profile() sets the working folder to "bin", but here the executable lies in the game's folder
  // itself and no "bin" is made.
  p.working_dir.reset();
  launch_fixture::write_kxsync(game_dir(maker), {p});
  // A shell script under an .exe name: its "#!" line and the owner's execute permission let it
  // run.
  launch_fixture::write_game_script(game_dir(maker) / "EACLauncher.exe", report);
  const auto [started, exited, run] = start_through_link(maker);
  ASSERT_TRUE(started) << run.log;
  EXPECT_TRUE(exited);
  EXPECT_NE(run.log.find("steamvr launch: no session; the client will sign itself in"), std::string::npos);
  EXPECT_NE(run.log.find("game launched without a session"), std::string::npos);
  EXPECT_EQ(run.log.find("expecting it on the session channel"), std::string::npos);
  for (int i = 0; i < 3000 && !fs::exists(report); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // The whole report is compared: the profile's own argument and nothing else, so no
  // "--orvane-launcher-ipc=" as in the test above.
  EXPECT_EQ(test_support::read_file(report), "-a\n");
}

}  // namespace
