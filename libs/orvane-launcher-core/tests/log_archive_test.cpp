/*
 * Checks the job that turns finished daily log files into zstd archives, from the name and level
 * rules through a single pass up to the background thread that repeats it. A pass gets its date,
 * minimum age and current time as arguments, so the tests place each file's modification time
 * around a fixed noon. Archives are examined with the `zstd` command line tool rather than with
 * the code under test. The thread tests swap in a clock that records each sleep and holds the loop
 * there, so a recorded sleep also proves that the work before it is done.
 */
#include "orvane-launcher-core/log_archive.hpp"

#include <pthread.h>
#include <unistd.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>

#include <gtest/gtest.h>

#include "logging/capture.hpp"
#include "test-support/command.hpp"
#include "test-support/temp_env.hpp"

namespace {

namespace fs = std::filesystem;
namespace la = orvane_launcher_core::log_archive;
using std::chrono::day;
using std::chrono::days;
using std::chrono::hours;
using std::chrono::month;
using std::chrono::seconds;
using std::chrono::sys_days;
using std::chrono::system_clock;
using std::chrono::year;
using std::chrono::year_month_day;

const year_month_day today{year{2025}, month{3}, day{8}};
// Noon in UTC, the "now" that file ages in these tests are measured from.
const system_clock::time_point noon = sys_days{today} + hours{12};

std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The temporary stream closes at the end of its statement, so the content is on file before the
// time is set. A later write would replace the chosen time with the real one.
void write_dated(const fs::path& p, const std::string& content, system_clock::time_point mtime) {
  std::ofstream(p, std::ios::binary) << content;
  fs::last_write_time(p, fs::file_time_type::clock::from_sys(mtime));
}

std::string log_text(int lines) {
  std::string s;
  for (int i = 0; i < lines; ++i) s += fmt::format("2025-03-07T10:00:{:02}.000000Z  INFO t: line {}\n", i % 60, i);
  return s;
}

std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  // Directory order is unspecified, so the names are sorted to allow comparison with a fixed list.
  std::sort(out.begin(), out.end());
  return out;
}

TEST(LogArchive, NamesAndLevels) {
  std::vector<std::string> listing = {"launcher.log.2025-03-07", "launcher.log.", "launcher.log",
                                      "launcher.log.\xff",       "notes.txt",     "launcher.log.2025-03-07.zst"};
  // This filter is loose: it wants the prefix with its final dot and valid UTF-8, and keeps the
  // listing's order. It lets archives and even the bare "launcher.log." through, which the
  // stricter date parser below turns away.
  EXPECT_EQ(la::rotated_log_files(listing),
            (std::vector<std::string>{"launcher.log.2025-03-07", "launcher.log.", "launcher.log.2025-03-07.zst"}));

  EXPECT_EQ(la::daily_file_date("launcher.log.2025-03-07"), (year_month_day{year{2025}, month{3}, day{7}}));
  // The date must be a real calendar day written as exactly ten characters with nothing after it.
  // "2025-02-30" has the right shape but no such day exists, and "+025-03-07" has the right length
  // but a sign in place of a digit.
  for (const char* bad : {"launcher.log.2025-3-7x", "launcher.log.old", "launcher.log.2025-03-07.zst",
                          "launcher.log.2025-03-07.zst.partial", "launcher.log.2025-02-30", "launcher.log.2025-13-01",
                          "launcher.log.2025-03-7", "launcher.log.+025-03-07"})
    EXPECT_FALSE(la::daily_file_date(bad)) << bad;

  EXPECT_EQ(la::compression_level(0), 19);
  // The boundary belongs to the higher level: 67,108,864 bytes (64 MiB) still gets 19, and one
  // byte more gets 9.
  EXPECT_EQ(la::compression_level(67'108'864), 19);
  EXPECT_EQ(la::compression_level(67'108'865), 9);
}

TEST(LogArchive, PassArchivesFinishedDaysAndLeavesTheRest) {
  test_support::TempDir dir;
  const std::string yesterday = log_text(5000);
  // Last modified at 01:00 today, yet due for archiving, since the date in the name says the day
  // is over.
  write_dated(dir / "launcher.log.2025-03-07", yesterday, noon - hours{11});
  // Ten hours old and so past the minimum age; the date in its name is what keeps it.
  write_dated(dir / "launcher.log.2025-03-08", "today\n", noon - hours{10});
  write_dated(dir / "launcher.log.2025-3-7x", "odd\n", noon - days{3});
  write_dated(dir / "launcher.log.old", "old\n", noon - days{3});
  write_dated(dir / "notes.txt", "mine\n", noon - days{3});
  // Partial archives are leftovers of an interrupted pass. Both are removed, the second even
  // though it is dated tomorrow and was modified at this very moment, so neither date nor age
  // matters for them.
  write_dated(dir / "launcher.log.2025-03-01.zst.partial", "torn", noon - days{7});
  write_dated(dir / "launcher.log.2025-03-09.zst.partial", "torn", noon);
  // Archived by an earlier pass that could not delete the daily file.
  write_dated(dir / "launcher.log.2025-03-05", "kept in the archive\n", noon - days{3});
  // The existing archive wins: the daily file is deleted, the archive keeps its bytes, and the
  // file does not add to the count.
  write_dated(dir / "launcher.log.2025-03-05.zst", "earlier archive", noon - days{3});
  // Written a moment ago, and one dated in the future: both too young.
  write_dated(dir / "launcher.log.2025-03-06", "recent\n", noon - seconds{299});
  write_dated(dir / "launcher.log.2025-03-04", "clock skew\n", noon + hours{1});

  logging::LogCapture capture;
  auto r = la::compress_old_logs(dir.path(), today, la::min_age, noon);
  ASSERT_TRUE(r);
  // Counts newly written archives only, here 03-07; removed leftovers are not included.
  EXPECT_EQ(*r, 1u);
  EXPECT_TRUE(capture.events().empty());
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"launcher.log.2025-03-04", "launcher.log.2025-03-05.zst",
                                                            "launcher.log.2025-03-06", "launcher.log.2025-03-07.zst",
                                                            "launcher.log.2025-03-08", "launcher.log.2025-3-7x",
                                                            "launcher.log.old", "notes.txt"}));
  EXPECT_EQ(read_all(dir / "launcher.log.2025-03-05.zst"), "earlier archive");
  EXPECT_EQ(read_all(dir / "launcher.log.2025-03-08"), "today\n");

  auto list = test_support::run_command({"zstd", "-lv", (dir / "launcher.log.2025-03-07.zst").string()});
  ASSERT_EQ(list.exit_code, 0) << list.err;
  // The archive has to be one plain frame with a content checksum and no dictionary, so that any
  // standard zstd tool can open and verify it.
  EXPECT_NE(list.out.find("# Zstandard Frames: 1\n"), std::string::npos) << list.out;
  EXPECT_NE(list.out.find("DictID: 0\n"), std::string::npos) << list.out;
  EXPECT_NE(list.out.find("Check: XXH64 "), std::string::npos) << list.out;
  auto restored = test_support::run_command({"zstd", "-d", "-c", (dir / "launcher.log.2025-03-07.zst").string()});
  ASSERT_EQ(restored.exit_code, 0) << restored.err;
  EXPECT_EQ(restored.out, yesterday);
  EXPECT_EQ(test_support::run_command({"zstd", "-t", (dir / "launcher.log.2025-03-07.zst").string()}).exit_code, 0);

  // Five minutes later the young file is old enough; the future-dated one still is not.
  r = la::compress_old_logs(dir.path(), today, la::min_age, noon + seconds{1});
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, 1u);
  EXPECT_TRUE(fs::exists(dir / "launcher.log.2025-03-06.zst"));
  EXPECT_TRUE(fs::exists(dir / "launcher.log.2025-03-04"));
}

TEST(LogArchive, TodaysFileIsNeverTouchedHoweverOld) {
  test_support::TempDir dir;
  // Thirty days is far beyond the minimum age, so the date in the name alone protects this file.
  write_dated(dir / "launcher.log.2025-03-08", "today\n", noon - days{30});
  auto r = la::compress_old_logs(dir.path(), today, la::min_age, noon);
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, 0u);
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"launcher.log.2025-03-08"});
}

TEST(LogArchive, EmptyAndMissingFolders) {
  test_support::TempDir dir;
  auto r = la::compress_old_logs(dir.path(), today, la::min_age, noon);
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, 0u);
  // A missing folder is an error, whereas an empty one is a success with a count of zero.
  EXPECT_FALSE(la::compress_old_logs(dir / "missing", today, la::min_age, noon));
}

TEST(LogArchive, AFileThatCannotBeReadIsReportedAndThePassGoesOn) {
  test_support::TempDir dir;
  fs::create_directory(dir / "launcher.log.2025-03-06");  // a folder cannot be read as a file
  // Backdated so that the folder passes both the name and age checks and the pass really tries to
  // read it.
  fs::last_write_time(dir / "launcher.log.2025-03-06", fs::file_time_type::clock::from_sys(noon - days{2}));
  write_dated(dir / "launcher.log.2025-03-07", "fine\n", noon - days{1});
  logging::LogCapture capture;
  auto r = la::compress_old_logs(dir.path(), today, la::min_age, noon);
  ASSERT_TRUE(r);
  // The failure on 03-06 neither stops the pass nor counts; only 03-07 is archived.
  EXPECT_EQ(*r, 1u);
  auto warnings = capture.find("could not compress log file");
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0].level, logging::Level::warn);
  EXPECT_EQ(warnings[0].field("file"), (dir / "launcher.log.2025-03-06").string());
  EXPECT_EQ(warnings[0].field("error"), "read: Is a directory");
  EXPECT_FALSE(fs::exists(dir / "launcher.log.2025-03-06.zst.partial"));
  EXPECT_TRUE(fs::exists(dir / "launcher.log.2025-03-07.zst"));
}

// The window size that `zstd -lv` reports for a frame; zstd picks it from the level.
std::string window_of(const fs::path& archive) {
  auto r = test_support::run_command({"zstd", "-lv", archive.string()});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  auto at = r.out.find("Window Size: ");
  // Returning the whole output makes a failed comparison show what the tool really printed.
  if (at == std::string::npos) return "no window in: " + r.out;
  return r.out.substr(at, r.out.find('\n', at) - at);
}

TEST(LogArchive, LevelFollowsTheSizeBoundary) {
  test_support::TempDir dir;
  test_support::TempDir tool_dir;
  const auto limit = static_cast<std::uintmax_t>(la::level_19_size_limit);
  const std::pair<const char*, std::uintmax_t> files[] = {{"launcher.log.2025-03-06", limit},
                                                          {"launcher.log.2025-03-07", limit + 1}};
  for (auto [name, size] : files) {
    write_dated(dir / name, "", noon);
    // Growing the file fills it with zeros without writing 64 MiB by hand. It also updates the
    // modification time, which is why the time is set again afterwards.
    fs::resize_file(dir / name, size);
    fs::last_write_time(dir / name, fs::file_time_type::clock::from_sys(noon - days{1}));
  }
  // What the zstd tool's frames of the larger file carry at either level.
  std::map<std::string, std::string> window_at;
  // The level cannot be read back from an archive, so the window size serves as its sign. The tool
  // compresses the larger file at both levels to give the two reference values.
  for (const char* level : {"-19", "-9"}) {
    // Kept in a separate folder so that the pass does not come across the tool's output.
    auto out = tool_dir / (std::string("tool") + level + ".zst");
    auto r = test_support::run_command(
        {"zstd", "-q", level, (dir / "launcher.log.2025-03-07").string(), "-o", out.string()});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    window_at[level] = window_of(out);
  }
  // If both levels gave the same window, the comparisons below would prove nothing.
  ASSERT_NE(window_at["-19"], window_at["-9"]);

  auto r = la::compress_old_logs(dir.path(), today, la::min_age, noon);
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, 2u);
  EXPECT_EQ(window_of(dir / "launcher.log.2025-03-06.zst"), window_at["-19"]);
  EXPECT_EQ(window_of(dir / "launcher.log.2025-03-07.zst"), window_at["-9"]);
  for (auto [name, size] : files) {
    auto t = test_support::run_command({"zstd", "-t", "-q", (dir / (std::string(name) + ".zst")).string()});
    EXPECT_EQ(t.exit_code, 0) << t.err;
    auto l = test_support::run_command({"zstd", "-lv", (dir / (std::string(name) + ".zst")).string()});
    // The tool must also report the full uncompressed size, for example "(67108864 B)" for the
    // first file.
    EXPECT_NE(l.out.find(fmt::format("({} B)", size)), std::string::npos) << l.out;
  }
}

// A clock whose waits return only when the test lets them, so the loop runs step by step.
class StepClock final : public la::Clock {
 public:
  system_clock::time_point now() override {
    std::lock_guard lock(mu_);
    return now_;
  }
  // Records the request, then blocks until enough releases have been given or the clock is
  // stopped. False tells the loop to end.
  bool sleep_for(seconds d) override {
    std::unique_lock lock(mu_);
    char name[32] = {};
    ::pthread_getname_np(::pthread_self(), name, sizeof name);
    thread_name_ = name;
    sleeps_.push_back(d);
    // The test and the loop wait on the same condition variable, so every change wakes all
    // waiters; waking just one might pick the wrong side.
    changed_.notify_all();
    // The lock has been held since the push, so the size is this sleep's own number. The second
    // sleep gets 2 and returns once two releases exist in total.
    std::size_t mine = sleeps_.size();
    changed_.wait(lock, [&] { return released_ >= mine || stop_; });
    now_ += d;
    return !stop_;
  }
  // Waits until the loop has asked for `n` sleeps; returns them.
  std::vector<seconds> wait_for_sleeps(std::size_t n) {
    std::unique_lock lock(mu_);
    changed_.wait(lock, [&] { return sleeps_.size() >= n; });
    return sleeps_;
  }
  // Releases add up, so one given before the loop falls asleep is not lost: that sleep returns at
  // once.
  void release_one() {
    std::lock_guard lock(mu_);
    ++released_;
    changed_.notify_all();
  }
  void stop() {
    std::lock_guard lock(mu_);
    stop_ = true;
    changed_.notify_all();
  }
  std::string thread_name() {
    std::lock_guard lock(mu_);
    return thread_name_;
  }
  explicit StepClock(system_clock::time_point t) : now_(t) {}

 private:
  // Guards all the fields below, which the test and the loop's thread share.
  std::mutex mu_;
  std::condition_variable changed_;
  system_clock::time_point now_;
  std::vector<seconds> sleeps_;
  std::size_t released_ = 0;
  bool stop_ = false;
  std::string thread_name_;
};

TEST(LogArchive, ThreadWaitsAMinuteThenPassesHourly) {
  test_support::TempDir dir;
  logging::LogCapture capture;
  // Modified long before the fake "now": each pass sees it as old.
  write_dated(dir / "launcher.log.2025-03-07", "yesterday\n", noon - days{1});
  auto clock = std::make_shared<StepClock>(noon);
  auto archiver = la::start(dir.path(), clock);
  ASSERT_TRUE(archiver);

  EXPECT_EQ(clock->wait_for_sleeps(1), std::vector<seconds>{seconds{60}});
  EXPECT_EQ(clock->thread_name(), "log-archiver");
  EXPECT_TRUE(fs::exists(dir / "launcher.log.2025-03-07"));  // nothing before the first wait ends

  clock->release_one();
  // The second sleep is requested only after the pass has ended, so the archive and the log entry
  // can be checked right away.
  EXPECT_EQ(clock->wait_for_sleeps(2), (std::vector<seconds>{seconds{60}, seconds{3600}}));
  EXPECT_TRUE(fs::exists(dir / "launcher.log.2025-03-07.zst"));
  auto done = capture.find("compressed old log files");
  ASSERT_EQ(done.size(), 1u);
  EXPECT_EQ(done[0].level, logging::Level::info);
  EXPECT_EQ(done[0].field("files"), "1");
  EXPECT_EQ(done[0].field("dir"), dir.path().string());

  // A pass that archives nothing says nothing.
  clock->release_one();
  clock->wait_for_sleeps(3);
  EXPECT_EQ(capture.events().size(), 1u);
  // The archiver is destroyed before the clock and joins its thread, which can leave this clock's
  // sleep only once it is stopped or released.
  clock->stop();
}

TEST(LogArchive, PassOnAFolderThatCannotBeListedWarns) {
  test_support::TempDir dir;
  logging::LogCapture capture;
  StepClock clock(noon);
  clock.release_one();  // the first wait passes; the second ends the loop
  std::thread stopper([&] {
    clock.wait_for_sleeps(2);
    clock.stop();
  });
  // Runs the loop on the test's own thread, so it returns only because the other thread stops the
  // clock at the second sleep.
  la::archiver_loop(dir / "gone", clock);
  stopper.join();
  auto failed = capture.find("log compression pass failed");
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(failed[0].level, logging::Level::warn);
  EXPECT_EQ(failed[0].field("dir"), (dir / "gone").string());
  EXPECT_EQ(failed[0].field("error"), "No such file or directory");
}

// Relies on Linux, where /proc/self/task holds one folder per thread and its `comm` file holds the
// thread's name. A thread that ends during the scan just fails to open or read and is skipped.
bool has_thread(std::string_view name) {
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string line;
    if (std::getline(comm, line) && line == name) return true;
  }
  return false;
}

// The archiver's end wakes it from its wait on real time and joins it: no
// thread is left to log past whoever held it.
TEST(LogArchive, TheArchiverEndsWithItsHolder) {
  test_support::TempDir dir;
  auto archiver = la::start(dir / "logs");
  ASSERT_TRUE(archiver);
  // `start` may return before the new thread carries its name, so this polls about once a
  // millisecond, up to 60,000 times.
  for (int i = 0; i < 60'000 && !has_thread("log-archiver"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_TRUE(has_thread("log-archiver"));
  // No polling is needed after this, because the reset returns only once the thread has been
  // joined.
  archiver.reset();
  EXPECT_FALSE(has_thread("log-archiver"));
}

}  // namespace
