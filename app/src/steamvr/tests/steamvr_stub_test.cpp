// The launch-link stub against a real single-instance listener in the test's
// runtime folder, on a manual clock: the hand-over, the wait for the launch
// and the game, and starting a launcher when none runs.
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "logging/capture.hpp"
#include "runtime/clock.hpp"
#include "state/launcher_state.hpp"
#include "steamvr/stub.hpp"
#include "test-support/files.hpp"
#include "test-support/helper_program.hpp"
#include "test-support/temp_env.hpp"

namespace {

namespace fs = std::filesystem;
namespace stub = orvane::steamvr::stub;
using ::testing::ElementsAre;
using namespace std::chrono_literals;

const std::string link = "k-launcher://launch/game1?mode=vr";

struct Stub : ::testing::Test {
  test_support::TempEnv env;
  logging::LogCapture logs;
  runtime::ManualClock clock;
  std::vector<platform::SpawnOptions> started;
  // Runs before each sleep of the stub, with the number of sleeps so far.
  std::function<void(int)> on_sleep = [](int) {};
  int sleeps = 0;
  stub::Host host = make_host();

  stub::Host make_host() {
    stub::Host h;
    h.pause = orvane::steamvr::Pause(clock, [this](orvane::steamvr::Pause::duration d) {
      on_sleep(++sleeps);
      clock.advance(d);
    });
    h.spawn = [this](const platform::SpawnOptions& o) -> std::expected<void, platform::SpawnError> {
      started.push_back(o);
      return {};
    };
    h.own_path = [this]() -> std::expected<fs::path, std::string> { return env.root() / "bin" / "orvane-launcher"; };
    return h;
  }

  // The errors of every "gave up" so far.
  std::vector<std::string> gave_up() {
    std::vector<std::string> errors;
    for (const auto& e : logs.find("steam launch: gave up")) errors.push_back(e.field("error").value_or(""));
    return errors;
  }
};

// The launcher's side: every hand-over, and what it does on one.
struct Listener {
  std::mutex m;
  std::vector<platform::HandOver> got;
  std::function<void()> on_hand_over = [] {};
  std::unique_ptr<platform::SingleInstance> instance;

  explicit Listener(const platform::SingleInstanceConfig& config)
      : instance(std::move(platform::SingleInstance::acquire(config).value())) {}
  void listen() {
    ASSERT_TRUE(instance->listen([this](platform::HandOver h) {
      std::lock_guard lock(m);
      got.push_back(std::move(h));
      on_hand_over();
    }));
  }
};

TEST_F(Stub, HandsOverThenGivesUpWithoutALaunch) {
  Listener launcher(host.instance);
  launcher.listen();
  const auto begin = clock.now();
  EXPECT_TRUE(stub::run(host, {"stub", "--flag", link}));

  ASSERT_EQ(launcher.got.size(), 1u);
  EXPECT_EQ(launcher.got[0].cwd, fs::current_path());
  EXPECT_THAT(launcher.got[0].args, ElementsAre((env.root() / "bin" / "orvane-launcher").string(), link));
  EXPECT_EQ(logs.find("steam launch: handing the link to the launcher").size(), 1u);
  EXPECT_THAT(gave_up(), ElementsAre("the launcher did not start the game"));
  EXPECT_GE(clock.now() - begin, 30s);
  EXPECT_LT(clock.now() - begin, 31s);
  EXPECT_TRUE(started.empty());

  // A link holding "|" arrives as one argument.
  ASSERT_TRUE(stub::send_link(host, "k-launcher://launch/a|b"));
  ASSERT_EQ(launcher.got.size(), 2u);
  EXPECT_THAT(launcher.got[1].args,
              ElementsAre((env.root() / "bin" / "orvane-launcher").string(), "k-launcher://launch/a|b"));
}

TEST_F(Stub, WaitsWhileTheLaunchIsMarkedAndTheGameRuns) {
  Listener launcher(host.instance);
  std::optional<platform::LaunchMarkerGuard> marker;
  launcher.on_hand_over = [&] { marker = stub::mark_launch(host.instance.app_id); };
  launcher.listen();

  // The registry names the game's folder; a program of it runs for a while.
  const fs::path install = env.root() / "games" / "g1";
  orvane::state::LauncherState registry;
  ASSERT_TRUE(orvane::state::register_installed_app(registry, "game1", "Game", install, "1.0"));
  std::optional<test_support::RunningCopy> game;
  on_sleep = [&](int n) {
    if (n == 3) game.emplace(install / "game");  // the launch starts the game
    if (n == 5) marker.reset();                  // and its handling ends
    if (n == 12) game.reset();                   // the game runs on, then exits
  };
  EXPECT_TRUE(stub::run(host, {"stub", link}));
  EXPECT_EQ(logs.find("steam launch: the game exited").size(), 1u);
  EXPECT_TRUE(logs.find("steam launch: gave up").empty());
  EXPECT_EQ(sleeps, 12);
}

TEST_F(Stub, HandsOverOnceALauncherComingUpListens) {
  Listener launcher(host.instance);  // holds the lock, does not listen yet
  on_sleep = [&](int n) {
    if (n == 4) launcher.listen();
  };
  EXPECT_TRUE(stub::run(host, {"stub", link}));
  EXPECT_EQ(launcher.got.size(), 1u);
  EXPECT_THAT(gave_up(), ElementsAre("the launcher did not start the game"));
  EXPECT_TRUE(started.empty());
}

TEST_F(Stub, LauncherThatNeverComesUp) {
  Listener launcher(host.instance);
  const auto begin = clock.now();
  EXPECT_TRUE(stub::run(host, {"stub", link}));
  EXPECT_THAT(gave_up(), ElementsAre("the launcher did not come up"));
  EXPECT_GE(clock.now() - begin, 120s);
  EXPECT_TRUE(started.empty());
}

TEST_F(Stub, StartsALauncherWhenNoneRuns) {
  const auto begin = clock.now();
  EXPECT_TRUE(stub::run(host, {"stub", link}));
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(started[0].program, env.root() / "bin" / "orvane-launcher");
  EXPECT_THAT(started[0].args, ElementsAre("--handle-launch-link", link));
  EXPECT_TRUE(started[0].detached);
  EXPECT_EQ(logs.find("steam launch: started the launcher").size(), 1u);
  EXPECT_THAT(gave_up(), ElementsAre("the launcher did not start the game"));
  EXPECT_GE(clock.now() - begin, 120s);

  // A start that fails is given up at once.
  host.spawn = [](const platform::SpawnOptions& o) -> std::expected<void, platform::SpawnError> {
    return std::unexpected(platform::SpawnError{o.program.string(), ENOENT});
  };
  EXPECT_TRUE(stub::run(host, {"stub", link}));
  const platform::SpawnError missing{"", ENOENT};
  EXPECT_EQ(gave_up().back(), "could not start the launcher: " + missing.reason());
}

TEST_F(Stub, StartsARealProgramWithTheLinkAsOneArgument) {
  // The "launcher" writes the arguments it got, one a line.
  const fs::path launcher = env.root() / "bin" / "record-args";
  const fs::path record = env.root() / "args.txt";
  test_support::write_file(launcher, "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > '" + record.string() +
                                         ".tmp'\nmv '" + record.string() + ".tmp' '" + record.string() + "'\n");
  fs::permissions(launcher, fs::perms::owner_all);
  host = stub::Host::real(host.instance.app_id);
  host.pause = make_host().pause;
  host.own_path = [&]() -> std::expected<fs::path, std::string> { return launcher; };
  // The stub's waits are on the manual clock; the recording appears meanwhile.
  on_sleep = [&](int) {
    for (int i = 0; i < 3000 && !fs::exists(record); ++i) std::this_thread::sleep_for(10ms);
  };
  EXPECT_TRUE(stub::run(host, {"stub", link}));
  EXPECT_EQ(test_support::read_file(record), "--handle-launch-link\n" + link + "\n");
}

}  // namespace
