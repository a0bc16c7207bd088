/*
 * Checks the outer surface of the updater without running an update: the pause flag, the builder
 * calls, the names of phases and outcomes, and the fallback for parallelism. Two tests drive a
 * coroutine on a local io_context from the test thread, so nothing in it runs until `poll` or
 * `run` is called. The builder test uses a counting sink to see which sink a call reaches.
 */
#include "kdist-core/update.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

namespace {

using kdist_core::update::ChunkSource;
using kdist_core::update::PauseFlag;
using kdist_core::update::Phase;
using kdist_core::update::ProgressSink;
using kdist_core::update::SkipReason;
using kdist_core::update::Updater;
using kdist_core::update::default_parallelism;
using kdist_core::update::display_name;
using kdist_core::update::name;
using kdist_core::update::parallelism_or_default;

TEST(PauseFlag, ClonesShareOneFlag) {
  PauseFlag a;
  PauseFlag b = a;  // NOLINT(performance-unnecessary-copy-initialization): the copy is what is tested
  EXPECT_FALSE(b.is_paused());
  a.pause();
  EXPECT_TRUE(b.is_paused());
  b.resume();
  EXPECT_FALSE(a.is_paused());
  EXPECT_FALSE(PauseFlag().is_paused());
}

TEST(PauseFlag, WaitPausedOnASetFlagNeedsNoTimer) {
  boost::asio::io_context io;
  PauseFlag flag;
  flag.pause();
  // `detached` drops the coroutine's result, so `done` is the only sign that it got past the wait.
  bool done = false;
  boost::asio::co_spawn(
      io,
      [&]() -> boost::asio::awaitable<void> {
        co_await flag.wait_paused();
        done = true;
      },
      boost::asio::detached);
  io.poll();  // runs only what is ready: no timer may be involved
  EXPECT_TRUE(done);
}

TEST(PauseFlag, WaitPausedCompletesAfterTheFlagIsSet) {
  boost::asio::io_context io;
  PauseFlag flag;
  bool done = false;
  boost::asio::co_spawn(
      io,
      [&]() -> boost::asio::awaitable<void> {
        co_await flag.wait_paused();
        done = true;
      },
      boost::asio::detached);
  io.poll();
  EXPECT_FALSE(done);
  flag.pause();
  // The suspended coroutine counts as outstanding work, so `poll` has not left the context stopped
  // and `run` needs no `restart`. `run` returns once the coroutine has ended.
  io.run();
  EXPECT_TRUE(done);
}

struct StageCounter : ProgressSink {
  int stages = 0;
  void on_stage(const Phase&) override { ++stages; }
};

TEST(Updater, DefaultsAndBuilders) {
  Updater u("/nowhere/install", kdist_core::Platform::Windows);
  EXPECT_EQ(u.install_dir(), "/nowhere/install");
  EXPECT_FALSE(std::filesystem::exists("/nowhere/install"));
  // 4 GiB, that is 4 << 30 bytes.
  EXPECT_EQ(u.memory_budget(), 4294967296u);
  EXPECT_TRUE(u.launch_profiles().empty());
  EXPECT_FALSE(u.pause_flag().is_paused());
  ASSERT_TRUE(u.progress());
  u.progress()->on_stage(Phase::finalizing());  // the default sink does nothing

  PauseFlag shared;
  auto sink = std::make_shared<StageCounter>();
  kdist_core::LaunchProfile profile;
  profile.id = "p";
  // The builders consume the updater, so the checks below look at `built` and no longer at `u`.
  // Pausing `shared` only afterwards shows that the updater holds a handle to the same state, not
  // a snapshot of it.
  auto built = std::move(u).with_pause_flag(shared).with_progress(sink).with_launch_config({profile});
  shared.pause();
  EXPECT_TRUE(built.pause_flag().is_paused());
  built.progress()->on_stage(Phase::verifying(3));
  // 1 and not 2: the `finalizing` call above went to the default sink.
  EXPECT_EQ(sink->stages, 1);
  ASSERT_EQ(built.launch_profiles().size(), 1u);
  EXPECT_EQ(built.platform(), kdist_core::Platform::Windows);
}

TEST(Names, PhasesSourcesReasons) {
  EXPECT_EQ(display_name(Phase::verifying(1)), "Verifying");
  EXPECT_EQ(display_name(Phase::cleaning(2)), "Cleaning");
  EXPECT_EQ(display_name(Phase::downloading(1, 2, 3)), "Downloading");
  EXPECT_EQ(display_name(Phase::finalizing()), "Finalizing");
  EXPECT_EQ(name(ChunkSource::Cached), "cached");
  EXPECT_EQ(name(ChunkSource::Reused), "reused");
  EXPECT_EQ(name(ChunkSource::Downloaded), "downloaded");
  EXPECT_EQ(name(SkipReason::UpToDate), "up_to_date");
  EXPECT_EQ(name(SkipReason::Moved), "moved");
  EXPECT_EQ(name(SkipReason::UserModified), "user_modified");
}

TEST(DefaultParallelism, FallsBackToFour) {
  // No value and 0 both give 4, while 12 passes through unchanged.
  EXPECT_EQ(parallelism_or_default(std::nullopt), 4u);
  EXPECT_EQ(parallelism_or_default(0u), 4u);
  EXPECT_EQ(parallelism_or_default(12u), 12u);
  EXPECT_GE(default_parallelism(), 1u);
}

}  // namespace
