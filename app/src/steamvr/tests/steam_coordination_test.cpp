/*
 * Exercises SteamCoordination against a real process that runs from the client's place in a
 * temporary Steam folder. The fixture first writes shortcuts for another program path, so a wish
 * made while the client runs has something to change and must wait. Its Pause sends the waiter's
 * long sleeps to a Gate and the restart's short ones to a manual clock or a brief real sleep,
 * which lets a test decide when the waiter looks again. Tests that finish a wait stop the client,
 * open the gate and then join the waiter, in that order.
 */
#include <signal.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "logging/capture.hpp"
#include "runtime/clock.hpp"
#include "steamvr/shortcut/coordination.hpp"
#include "steamvr/shortcut/library.hpp"
#include "test-support/files.hpp"
#include "test-support/helper_program.hpp"
#include "test-support/temp_env.hpp"

namespace {

namespace stdfs = std::filesystem;
using orvane::steamvr::Pause;
using orvane::steamvr::shortcut::RestartStatus;
using orvane::steamvr::shortcut::SteamCoordination;
using orvane::steamvr::shortcut::VdfMap;
using orvane::steamvr::shortcut::apply_all_users;
using orvane::steamvr::shortcut::find;
using orvane::steamvr::shortcut::own_executable;
using orvane::steamvr::shortcut::parse_vdf;
using orvane::steamvr::shortcut::still_running_text;
using orvane::steamvr::shortcut::waiter_poll;
using test_support::read_file;
using test_support::write_file;
using namespace std::string_literals;
using ::testing::ElementsAre;

// The file's content once it equals `want`, or what it holds after ten seconds
// (a program started detached writes it).
std::string await_content(const stdfs::path& p, const std::string& want) {
  for (int i = 0; i < 500 && read_file(p) != want; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  return read_file(p);
}

// A sleep that returns only once the test lets it.
class Gate {
 public:
  // The predicate makes a gate that was opened earlier let the caller through at once; it also
  // covers spurious wakeups. The gate does not close again, so later sleeps pass straight through.
  void wait() {
    std::unique_lock l(m_);
    cv_.wait(l, [&] { return open_; });
  }
  void open() {
    // The flag changes under the mutex, so a waiter cannot miss the notification between testing
    // the flag and going to sleep.
    std::lock_guard l(m_);
    open_ = true;
    cv_.notify_all();
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool open_ = false;
};

// Doubled braces are fmt's escape for single ones, so the text comes out as nested key-value
// blocks with SteamPath pointing at the test's folder.
std::string registry_text(const stdfs::path& steam, std::string_view running_app = "0") {
  return fmt::format(
      "\"Registry\" {{ \"HKCU\" {{ \"Software\" {{ \"Valve\" {{ \"Steam\" {{ \"SteamPath\" \"{}\" "
      "\"RunningAppID\" \"{}\" }} }} }} }} }}",
      steam.string(), running_app);
}

// A Steam folder with one user whose entries were made for this program at
// another location, and Steam's client running from the folder.
struct CoordinationFixture : ::testing::Test {
  test_support::TempEnv env;
  logging::LogCapture logs;
  stdfs::path steam = env.root() / "Steam";
  stdfs::path user = steam / "userdata/1001/config";
  stdfs::path script_log = env.root() / "steam.sh.log";
  std::unique_ptr<test_support::RunningCopy> client;
  runtime::ManualClock clock;
  Gate gate;

  CoordinationFixture() {
    stdfs::create_directories(user);
    write_file(env.home() / ".steam/registry.vdf", registry_text(steam));
    // Only the folder differs from this program's path; the equal file name lets the entries be
    // recognised as ours while their Exe is out of date.
    const auto elsewhere = stdfs::path("/elsewhere") / own_executable().value().filename();
    EXPECT_EQ(apply_all_users(steam, true, elsewhere), 0u);
    client = std::make_unique<test_support::RunningCopy>(steam / "ubuntu12_32/steam");
  }
  ~CoordinationFixture() override { gate.open(); }

  // steam.sh logs its arguments; with `obey` it ends the client on -shutdown.
  void write_steam_sh(bool obey) {
    // Each call appends one line, so the log also shows the order of calls: a shutdown followed by
    // a plain start gives "args:-shutdown" and then "args:". The kill sends SIGTERM to the client
    // by its process id, so the client must already exist when the script is written.
    write_file(steam / "steam.sh",
               fmt::format("#!/bin/sh\necho \"args:$*\" >> '{}'\n{}", script_log.string(),
                           obey ? fmt::format("[ \"$1\" = -shutdown ] && kill {}\n", client->pid()) : ""));
    stdfs::permissions(steam / "steam.sh", stdfs::perms::owner_all);
  }

  // The fixture puts no other entries into this file, so a list that is not empty means ours are
  // there.
  bool ours_present() {
    const auto root = parse_vdf(read_file(user / "shortcuts.vdf")).value();
    return !std::get<VdfMap>(find(root, "shortcuts")->value).empty();
  }

  // The waiter's 15 s sleeps wait for the gate; the restart's pauses run the clock.
  Pause pause(bool real_pauses) {
    // A sleep is told apart by its length alone: one equal to waiter_poll is the waiter's. With
    // real pauses the manual clock stands still, so time limits measured on it do not run out;
    // without them a 30 s wait passes at once.
    return Pause(clock, [this, real_pauses](Pause::duration d) {
      if (d == std::chrono::duration_cast<Pause::duration>(waiter_poll)) return gate.wait();
      if (real_pauses) return std::this_thread::sleep_for(std::chrono::milliseconds(20));
      clock.advance(d);
    });
  }
};

TEST_F(CoordinationFixture, TheWaiterAppliesTheLastWishOnceSteamExits) {
  SteamCoordination c(pause(false));
  c.ensure(true);
  EXPECT_EQ(c.pending(), true);
  EXPECT_TRUE(c.waiter_running());
  EXPECT_EQ(logs.find("steam: running; the library shortcut waits for it to exit").size(), 1u);

  // The later wish replaces the first, and the same waiter carries it out: the count of started
  // waiters stays at 1 and the file is still untouched.
  c.ensure(false);
  EXPECT_EQ(c.pending(), false);
  EXPECT_EQ(c.waiters_started(), 1u);
  EXPECT_TRUE(ours_present());
  EXPECT_EQ(c.steam_shortcut_status(), (RestartStatus{false, std::nullopt}));

  // The client has to be gone before the gate opens, or the waiter would wake to find Steam still
  // running.
  client->stop();
  gate.open();
  c.join_waiter();
  EXPECT_FALSE(ours_present());
  EXPECT_EQ(c.pending(), std::nullopt);
  EXPECT_FALSE(c.waiter_running());
  EXPECT_EQ(logs.find("steam: exited; applying the library shortcut").size(), 1u);
  EXPECT_EQ(c.steam_shortcut_status(), RestartStatus{});
}

TEST_F(CoordinationFixture, RestartClosesAppliesAndStartsSteamAgain) {
  write_steam_sh(true);
  client->expect_end(test_support::ExpectedEnd::signal(SIGTERM));  // steam.sh's shutdown ends it
  // Real pauses are needed because the script and the client's end are real processes that take
  // real time.
  SteamCoordination c(pause(true));
  c.ensure(true);
  ASSERT_EQ(c.pending(), true);

  EXPECT_EQ(c.restart_steam(), RestartStatus{});
  // The second line comes from a detached start that may write after restart_steam has returned,
  // so the log is awaited.
  EXPECT_EQ(await_content(script_log, "args:-shutdown\nargs:\n"), "args:-shutdown\nargs:\n");
  EXPECT_EQ(c.pending(), std::nullopt);
  const auto root = parse_vdf(read_file(user / "shortcuts.vdf")).value();
  const auto& list = std::get<VdfMap>(find(root, "shortcuts")->value);
  ASSERT_EQ(list.size(), 2u);
  const auto exe = std::get<std::string>(find(std::get<VdfMap>(list[0].value), "Exe")->value);
  EXPECT_EQ(exe, "\"" + own_executable().value().string() + "\"");
  EXPECT_EQ(logs.find("steam: restarted with the library shortcut applied").size(), 1u);
  // The waiter started by ensure still sits in the gate although the restart has already applied
  // the change; it must be let out before it can be joined.
  gate.open();
  c.join_waiter();
}

TEST_F(CoordinationFixture, ASteamThatStaysOpenKeepsTheChangeWaiting) {
  // This script logs the shutdown request but leaves the client alive, so the restart runs into
  // its limit on the manual clock and the wish stays pending.
  write_steam_sh(false);
  SteamCoordination c(pause(false));
  c.ensure(true);
  EXPECT_EQ(c.restart_steam().error(), still_running_text);
  EXPECT_EQ(c.pending(), true);
  EXPECT_EQ(logs.find("steam: still running 30 s after -shutdown").size(), 1u);
  client->stop();
  gate.open();
  c.join_waiter();
}

// The run's end stops the run's waiter in its sleep and joins it, leaving
// the change it waited with unapplied, as at any quit.
TEST_F(CoordinationFixture, TheRunsEndEndsAWaitingWaiter) {
  // Threads are counted by name. The comm file ends in a newline, and the 12 characters of the
  // name fit the kernel's limit of 15, so the whole text can be compared.
  const auto waiters = [] {
    int n = 0;
    for (const auto& task : stdfs::directory_iterator("/proc/self/task"))
      n += read_file(task.path() / "comm") == "steam-waiter\n";
    return n;
  };
  // This instance does not get the fixture's Pause, so the gate plays no part and the waiter has
  // to be woken by its own shutdown.
  auto c = SteamCoordination::for_the_run();
  c->ensure(true);
  ASSERT_TRUE(c->waiter_running());
  // The thread may not be listed under its name at once, so the count is polled for up to 300 x 10
  // ms = 3 s.
  for (int i = 0; i < 300 && waiters() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(waiters(), 1);
  c.reset();
  // A joined thread may linger in the task list for a moment after its end.
  for (int i = 0; i < 300 && waiters() != 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(waiters(), 0);
  EXPECT_TRUE(ours_present());
  EXPECT_TRUE(logs.find("steam: exited; applying the library shortcut").empty());
}

TEST_F(CoordinationFixture, NothingPendingLeavesSteamAlone) {
  write_steam_sh(true);
  SteamCoordination c(pause(false));
  // The entries on disk are out of date, but no wish was made through ensure, so the restart has
  // nothing to apply and does not call steam.sh.
  EXPECT_EQ(c.restart_steam(), RestartStatus{});
  EXPECT_EQ(read_file(script_log), "");
  EXPECT_EQ(c.waiters_started(), 0u);
}

}  // namespace
