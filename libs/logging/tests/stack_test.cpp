/*
 * Drives the logging stack from outside: tests set one up through install or init, log with the
 * LOG_ macros, then compare the text caught from stdout or read from the daily file. Most use a
 * fixed clock, so that the file's name and the timestamps are known in advance. File lines pass
 * through a queue, so a test flushes or ends the guard before it reads the file. The two burst
 * tests share run_burst and check_burst, which must agree on thread count, targets and padding.
 */
#include "logging/stack.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "logging/logging.hpp"
#include "test-support/temp_env.hpp"

namespace {

using std::chrono::day;
using std::chrono::hours;
using std::chrono::microseconds;
using std::chrono::minutes;
using std::chrono::month;
using std::chrono::seconds;
using std::chrono::sys_days;
using std::chrono::system_clock;
using std::chrono::year;
using logging::Filter;
using logging::Level;

// A file that cannot be opened reads as an empty string, so a log that was never written shows up
// as a failed comparison.
std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Blank lines are kept and empty text gives no lines. A tail without a line end is marked, so a
// line cut short cannot pass for a whole one: "a\nb" gives "a" and "b<no newline>".
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t nl = text.find('\n', start);
    if (nl == std::string::npos) {
      out.push_back(text.substr(start) + "<no newline>");
      break;
    }
    out.push_back(text.substr(start, nl - start));
    start = nl + 1;
  }
  return out;
}

// The fields are taken as UTC: at(2025, 3, 7, 9, 5, 1, 42) is 09:05:01.000042, 42 being
// microseconds.
system_clock::time_point at(int y, unsigned m, unsigned d, int hh, int mm, int ss, int us = 0) {
  return sys_days{year{y} / month{m} / day{d}} + hours{hh} + minutes{mm} + seconds{ss} + microseconds{us};
}

// Removes ANSI SGR sequences (ESC [ digits m).
std::string strip_colour(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\x1b' && i + 1 < s.size() && s[i + 1] == '[') {
      std::size_t j = i + 2;
      while (j < s.size() && s[j] >= '0' && s[j] <= '9') ++j;
      // Only one run of digits is accepted, so a sequence with a semicolon stays in the text. On a
      // match `i` lands on the 'm' and the loop's own step passes it.
      if (j < s.size() && s[j] == 'm') {
        i = j;
        continue;
      }
    }
    out.push_back(s[i]);
  }
  return out;
}

// The writer keeps a pointer to this object, so nothing may be logged through it once the object
// is gone.
struct Captured {
  std::mutex mu;
  std::string text;
  std::function<void(std::string_view)> writer() {
    return [this](std::string_view l) {
      std::lock_guard lock(mu);
      text += l;
    };
  }
};

class StackTest : public ::testing::Test {
 protected:
  // Runs even when an ASSERT ends the test early, and before `dir` is destroyed, so no stack stays
  // installed for the next test.
  void TearDown() override { logging::uninstall(); }
  test_support::TempDir dir;
};

TEST_F(StackTest, LineCarriesTimeLevelTargetMessageAndFieldsWithColourOnlyOnStdout) {
  Captured out;
  logging::StackConfig c;
  c.color = true;
  c.stdout_writer = out.writer();
  c.file_dir = dir.path();
  c.clock = [] { return at(2025, 3, 7, 9, 5, 1, 42); };
  auto stack = logging::install(std::move(c));
  LOG_WARN("kdist_core::update", "patched\nfile", {{"path", std::string_view("a b")}, {"n", 3}});
  stack.guard->flush();

  std::string file = read_file(dir / "launcher.log.2025-03-07");
  // The line break in the message is expected as a backslash and an n, keeping one event on one
  // line. The level is padded to five characters, hence two spaces before WARN.
  EXPECT_EQ(file, "2025-03-07T09:05:01.000042Z  WARN kdist_core::update: patched\\nfile path=a b n=3\n");
  EXPECT_NE(out.text.find("\x1b["), std::string::npos);
  std::string plain = strip_colour(out.text);
  EXPECT_EQ(plain, file);
}

TEST_F(StackTest, NoColourWhenAskedAndNoColorVariable) {
  Captured out;
  logging::StackConfig c;
  c.color = false;
  c.stdout_writer = out.writer();
  auto stack = logging::install(std::move(c));
  LOG_ERROR("t", "m", {{"k", "v"}});
  // There is no file here, hence no flush: the stdout writer must have run by the time LOG_ERROR
  // returns.
  EXPECT_EQ(out.text.find('\x1b'), std::string::npos);
  EXPECT_NE(out.text.find("ERROR t: m k=v\n"), std::string::npos);

  test_support::TempEnv env;
  env.set("NO_COLOR", "1");
  EXPECT_FALSE(logging::color_from_env());
  // An empty NO_COLOR counts as not set, so colour stays on.
  env.set("NO_COLOR", "");
  EXPECT_TRUE(logging::color_from_env());
  env.set("NO_COLOR", std::nullopt);
  EXPECT_TRUE(logging::color_from_env());
}

TEST_F(StackTest, MidnightUtcStartsTheNextDaysFile) {
  // Held as a tick count in an atomic, so the test can move the time while the stack's clock reads
  // it by reference.
  std::atomic<system_clock::rep> now{at(2025, 12, 31, 23, 59, 59, 999'000).time_since_epoch().count()};
  logging::StackConfig c;
  c.write_stdout = false;
  c.file_dir = dir.path();
  c.clock = [&] { return system_clock::time_point(system_clock::duration(now.load())); };
  auto stack = logging::install(std::move(c));
  LOG_INFO("t", "before midnight");
  // Two milliseconds later, yet a new day, month and year. Nothing is flushed in between, so the
  // first line may still be queued; it must go to the old day's file all the same.
  now = at(2026, 1, 1, 0, 0, 0, 1'000).time_since_epoch().count();
  LOG_INFO("t", "after midnight");
  stack.guard->flush();

  auto before = lines_of(read_file(dir / "launcher.log.2025-12-31"));
  auto after = lines_of(read_file(dir / "launcher.log.2026-01-01"));
  ASSERT_EQ(before.size(), 1u);
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(before[0], "2025-12-31T23:59:59.999000Z  INFO t: before midnight");
  EXPECT_EQ(after[0], "2026-01-01T00:00:00.001000Z  INFO t: after midnight");
}

TEST_F(StackTest, DailyFileIsAppendedNotReplaced) {
  const auto day = at(2025, 3, 7, 12, 0, 0);
  {
    // The temporary stream closes at the end of this statement, so the earlier line is in the file
    // before the stack opens it.
    std::ofstream(dir / "launcher.log.2025-03-07") << "earlier run\n";
  }
  logging::StackConfig c;
  c.write_stdout = false;
  c.file_dir = dir.path();
  c.clock = [&] { return day; };
  auto stack = logging::install(std::move(c));
  LOG_INFO("t", "this run");
  stack.guard.reset();  // the guard's end writes what is queued
  auto lines = lines_of(read_file(dir / "launcher.log.2025-03-07"));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "earlier run");
  EXPECT_EQ(lines[1], "2025-03-07T12:00:00.000000Z  INFO t: this run");
}

// check_burst reads the thread number from a single digit and run_burst has one target name per
// thread, so a change here must respect both.
constexpr int burst_threads = 8;

// Every line of the burst is whole and well-formed, each thread's lines stay in order, and
// the lines written plus those dropped make the whole burst.
void check_burst(const std::string& text, std::uint64_t dropped, int burst_lines) {
  static const std::string pad(40, 'x');
  // Starts at -1 so that a thread's first number, 0, counts as an increase.
  std::vector<long> last(burst_threads, -1);
  std::size_t count = 0;
  for (const std::string& l : lines_of(text)) {
    constexpr std::string_view mid = "  INFO burst::t";
    // The timestamp takes 27 characters and `mid` 15, so the thread digit sits at index 42.
    // Requiring a longer line makes that index valid.
    ASSERT_GT(l.size(), 27 + mid.size()) << l;
    ASSERT_EQ(l.substr(0, 27), "2025-03-07T12:00:00.000000Z") << l;
    ASSERT_EQ(l.substr(27, mid.size()), mid) << l;
    std::size_t pos = 27 + mid.size();
    int t = l[pos] - '0';
    ASSERT_TRUE(t >= 0 && t < burst_threads) << l;
    constexpr std::string_view seq_key = ": line seq=";
    ASSERT_EQ(l.substr(pos + 1, seq_key.size()), seq_key) << l;
    pos += 1 + seq_key.size();
    std::size_t end = l.find(' ', pos);
    ASSERT_NE(end, std::string::npos) << l;
    long seq = std::stol(l.substr(pos, end - pos));
    ASSERT_EQ(l.substr(end), " pad=" + pad) << l;
    // Greater, not one more: dropped lines leave gaps in a thread's numbers.
    ASSERT_GT(seq, last[t]);
    last[t] = seq;
    ++count;
  }
  EXPECT_EQ(count + dropped, static_cast<std::uint64_t>(burst_lines));
}

void run_burst(int burst_lines) {
  static const std::string pad(40, 'x');
  std::vector<std::thread> threads;
  threads.reserve(burst_threads);
  static const char* targets[] = {"burst::t0", "burst::t1", "burst::t2", "burst::t3",
                                  "burst::t4", "burst::t5", "burst::t6", "burst::t7"};
  for (int t = 0; t < burst_threads; ++t)
    threads.emplace_back([t, burst_lines] {
      // The division drops any remainder, so burst_lines must be a multiple of burst_threads or
      // check_burst's sum falls short; 64'000 gives 8'000 lines a thread.
      for (int i = 0; i < burst_lines / burst_threads; ++i) LOG_INFO(targets[t], "line", {{"seq", i}, {"pad", pad}});
    });
  for (auto& th : threads) th.join();
}

TEST_F(StackTest, BurstFromEightThreadsNeverWaitsForAStuckDisk) {
  // The day's file is a FIFO nobody reads yet: the writer thread hangs in open() while the
  // callers go on; the queue fills to its bound and the rest is dropped.
  const auto day = at(2025, 3, 7, 12, 0, 0);
  auto fifo = dir / "launcher.log.2025-03-07";
  // Must exist before the first line is logged, or the writer would create a regular file and
  // never block.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  logging::StackConfig c;
  c.write_stdout = false;
  c.file_dir = dir.path();
  c.clock = [&] { return day; };
  auto stack = logging::install(std::move(c));

  // Past the default bound by a margin: the bound itself is what this shows.
  constexpr int burst_lines = 2 * logging::file_queue_capacity + 64'000;
  run_burst(burst_lines);  // returns although nothing has been written
  std::uint64_t dropped = stack.guard->dropped();
  // Allows for up to twice the queue's capacity being held rather than dropped, which leaves at
  // least 64'000 lines lost.
  EXPECT_GE(dropped, static_cast<std::uint64_t>(burst_lines - 2 * logging::file_queue_capacity));

  std::string text;
  // Has to start before the guard is reset: the guard's end writes out the queue, and the writer
  // cannot get past open() until someone reads the FIFO.
  std::thread reader([&] {
    int fd = ::open(fifo.c_str(), O_RDONLY);
    char buf[65536];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0) text.append(buf, static_cast<std::size_t>(n));
    ::close(fd);
  });
  stack.guard.reset();
  logging::uninstall();
  // The reader stops when read() returns 0, once no write end is open, so the join comes after the
  // stack is taken down. Only then is `text` complete.
  reader.join();
  check_burst(text, dropped, burst_lines);
}

TEST_F(StackTest, BurstFromEightThreadsLeavesWholeLinesInTheFile) {
  const auto day = at(2025, 3, 7, 12, 0, 0);
  logging::StackConfig c;
  c.write_stdout = false;
  c.file_dir = dir.path();
  c.clock = [&] { return day; };
  // A small queue: eight threads overrun it while the writer works, so lines
  // are written and dropped side by side.
  c.queue_capacity = 2'048;
  auto stack = logging::install(std::move(c));
  constexpr int burst_lines = 64'000;
  run_burst(burst_lines);
  // Read after the threads have joined, so the count is final and can be added to the lines found
  // in the file.
  std::uint64_t dropped = stack.guard->dropped();
  stack.guard.reset();
  check_burst(read_file(dir / "launcher.log.2025-03-07"), dropped, burst_lines);
}

TEST_F(StackTest, InitWithAFolderWritesTheDailyFile) {
  Captured out;
  logging::InitOptions o;
  o.log_dir = dir / "state" / "Orvane" / "logs";
  o.filter_env = "warn";
  o.stdout_writer = out.writer();
  o.color = false;
  o.clock = [] { return at(2025, 3, 7, 12, 0, 0); };
  auto lg = logging::init(std::move(o));
  EXPECT_TRUE(lg.filter_env_set);
  ASSERT_TRUE(lg.guard);
  LOG_WARN("t", "kept");
  LOG_INFO("t", "below warn");
  lg.guard->flush();
  std::string file = read_file(dir / "state" / "Orvane" / "logs" / "launcher.log.2025-03-07");
  EXPECT_EQ(file, out.text);
  // The announcement is at info, which the variable's "warn" hides.
  EXPECT_EQ(lines_of(file), std::vector<std::string>{"2025-03-07T12:00:00.000000Z  WARN t: kept"});
}

TEST_F(StackTest, InitAnnouncesFileLoggingAtInfo) {
  Captured out;
  logging::InitOptions o;
  o.log_dir = dir / "logs";
  o.stdout_writer = out.writer();
  o.color = false;
  auto lg = logging::init(std::move(o));
  EXPECT_FALSE(lg.filter_env_set);
  // The search starts at the level because this test sets no clock, so the timestamp is not known.
  EXPECT_NE(out.text.find(" INFO logging: file logging enabled log_dir=" + (dir / "logs").string() + "\n"),
            std::string::npos)
      << out.text;
}

TEST_F(StackTest, InitFallsBackToStdoutWhenTheFolderCannotBeMade) {
  // A regular file in the path makes creating the folder fail whatever the user's rights, which a
  // permission change would not do for root.
  std::ofstream(dir / "blocker") << "a file where the folder should be";
  Captured out;
  logging::InitOptions o;
  o.log_dir = dir / "blocker" / "logs";
  o.filter_env = "not a filter";
  o.stdout_writer = out.writer();
  o.color = false;
  auto lg = logging::init(std::move(o));
  // True although the filter does not parse: the flag tells that a value was given, not that it
  // was usable.
  EXPECT_TRUE(lg.filter_env_set);
  EXPECT_FALSE(lg.guard);
  EXPECT_NE(
      out.text.find(" WARN logging: could not create log dir - logging to stdout only e=Not a directory log_dir=" +
                    (dir / "blocker" / "logs").string() + "\n"),
      std::string::npos)
      << out.text;
  LOG_DEBUG("t", "info is the fallback level");
  LOG_INFO("t", "visible");
  EXPECT_EQ(out.text.find("fallback"), std::string::npos);
  EXPECT_NE(out.text.find("visible"), std::string::npos);
}

}  // namespace
