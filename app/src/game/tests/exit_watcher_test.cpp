#include "game/exit_watcher.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "platform/process.hpp"
#include "runtime/runtime.hpp"

namespace {

namespace game = orvane::game;

// A game that runs until its standard input closes.
struct Game {
  Game() {
    int in[2];
    EXPECT_EQ(::pipe2(in, O_CLOEXEC), 0);
    platform::SpawnOptions o;
    o.program = "sh";
    o.args = {"-c", "read line; exit 7"};
    o.stdin_fd = in[0];
    auto started = platform::spawn(o);
    ::close(in[0]);
    to_game = in[1];
    EXPECT_TRUE(started);
    if (started) child = *started;
  }
  ~Game() { end(); }
  void end() {
    if (to_game >= 0) ::close(to_game);
    to_game = -1;
  }
  platform::Child child;
  int to_game = -1;
};

// What reached the shell through the record's poster.
struct Posted {
  std::atomic<int> calls{0};
};

game::WatchRecord record_for(const Game& g, const std::shared_ptr<Posted>& posted) {
  shell::Poster to_shell = [posted](const std::function<void(shell::Shell&)>&) { ++posted->calls; };
  return game::WatchRecord{g.child, std::nullopt, std::move(to_shell), nullptr, orvane::core::InstallControl{},
                           nullptr};
}

bool eventually(const std::function<bool()>& done) {
  for (int i = 0; i < 3000 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return done();
}

TEST(GameExitWaiter, AnExitReachesTheShell) {
  Game g;
  auto posted = std::make_shared<Posted>();
  runtime::Runtime rt(2);
  rt.block_on(game::watch_game_process(rt, record_for(g, posted), false));
  EXPECT_EQ(posted->calls, 1);  // the window is put away
  EXPECT_EQ(rt.dedicated_threads(), 1u);
  g.end();
  ASSERT_TRUE(eventually([&] { return posted->calls == 2; }));  // shown again, with "game-exited"
  EXPECT_TRUE(eventually([&] { return rt.dedicated_threads() == 0; }));
  EXPECT_FALSE(platform::wait_for_exit(g.child.pid));  // the waiter reaped it
}

// The launcher quits while the game plays on: the waiter ends with the
// runtime, lets go of what it held, and leaves the game to run and be reaped
// by someone else.
TEST(GameExitWaiter, EndsWithTheRuntimeWhileTheGameRuns) {
  Game g;
  auto posted = std::make_shared<Posted>();
  auto rt = std::make_unique<runtime::Runtime>(2);
  rt->block_on(game::watch_game_process(*rt, record_for(g, posted), false));
  rt.reset();
  EXPECT_EQ(posted.use_count(), 1);  // the record went with the thread
  EXPECT_TRUE(platform::still_running(g.child.pid, g.child.start_time));
  g.end();
  auto status = platform::wait_for_exit(g.child.pid);
  ASSERT_TRUE(status) << status.error();
  EXPECT_EQ(status->code, 7);
  EXPECT_EQ(posted->calls, 1);
}

}  // namespace
