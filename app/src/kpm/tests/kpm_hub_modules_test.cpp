// Module installs through a fake Unity Hub script: real processes, a real log
// file, and the watch's pauses and limits on a manual clock.
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <future>
#include <sstream>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "boundary/kpm_project_records.hpp"
#include "kpm/commands/hub_modules.hpp"
#include "kpm/parts.hpp"
#include "logging/capture.hpp"
#include "records/records.hpp"
#include "runtime/clock.hpp"
#include "test-support/fake_unity.hpp"
#include "test-support/files.hpp"
#include "test-support/helper_program.hpp"
#include "test-support/temp_env.hpp"

namespace {

namespace fs = std::filesystem;
namespace kpm = orvane::kpm;
using namespace std::chrono_literals;
using Outcome = std::expected<boundary::kpm::UnityModulesStatus, std::string>;

const std::string version = "6000.5.9f1";

std::string text(const Outcome& outcome) {
  if (!outcome) return "error: " + outcome.error();
  return records::to_text(*outcome).value();
}

std::uint64_t size_of(const fs::path& file) {
  std::error_code ec;
  const auto size = fs::file_size(file, ec);
  return ec ? 0 : size;
}

struct KpmHubModules : ::testing::Test {
  test_support::TempEnv env;
  fs::path appdata = env.root() / "AppData";
  fs::path log = appdata / "UnityHub" / "logs" / "info-log.json";
  fs::path hub_program = env.program_files() / "Unity Hub" / "Unity Hub.exe";
  fs::path hub_args = env.root() / "hub-args.txt";
  test_support::FakeEditor editor = test_support::fake_editor(env.program_files() / "Unity/Hub/Editor", version);
  runtime::ManualClock clock;
  orvane::kpm::KpmParts parts;

  KpmHubModules() { env.set("APPDATA", appdata.string()); }

  test_support::FakeHub hub() const {
    test_support::FakeHub h;
    h.log = log;
    h.argv_file = hub_args;
    return h;
  }
  kpm::HubWatch watch() {
    kpm::HubWatch w;
    w.clock = &clock;
    return w;
  }

  // Runs the install on a thread of its own and moves the clock one pause on
  // each time the watch sleeps, once the Hub has written to its log; with
  // `log_grows`, only after the Hub wrote more. `meanwhile` runs once, while the install is under way.
  Outcome drive(const std::vector<std::string>& modules, const kpm::HubWatch& w, bool log_grows = false,
                const std::function<void()>& meanwhile = {}) {
    auto job = std::async(std::launch::async, [&] { return kpm::install_unity_modules(parts, version, modules, w); });
    std::uint64_t seen = 0;
    bool ran = !meanwhile;
    const auto give_up = std::chrono::steady_clock::now() + 60s;
    while (job.wait_for(5ms) != std::future_status::ready) {
      if (std::chrono::steady_clock::now() > give_up) {
        ADD_FAILURE() << "the install did not end; running out its time";
        clock.advance(w.time_limit + 1h);
        continue;
      }
      // The Hub has started once its first line is in the log.
      if (clock.sleepers() == 0 || size_of(log) == 0) continue;
      if (log_grows) {
        const auto size = size_of(log);
        if (size <= seen) continue;
        seen = size;
      }
      if (!ran) {
        meanwhile();
        ran = true;
      }
      clock.advance(w.pause);
    }
    return job.get();
  }

  std::vector<std::string> hub_arguments() const {
    std::vector<std::string> out;
    std::istringstream in(test_support::read_file(hub_args));
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }
  // The Hub's pid as its first log line names it.
  int hub_pid() const {
    const std::string content = test_support::read_file(log);
    const auto at = content.find("\"pid\":");
    if (at == std::string::npos) return -1;
    return std::atoi(content.c_str() + at + 6);
  }
};

TEST_F(KpmHubModules, ArgumentsAreCheckedBeforeAnythingElse) {
  const std::pair<std::string, std::vector<std::string>> refused[] = {
      {version + " ", {"windows-mono"}}, {version, {}},   {version, {"windows mono"}},
      {"...", {"windows-mono"}},         {version, {""}}, {"6000.5;9f1", {"mac-mono"}},
      {version, {"mac.mono"}},
  };
  for (const auto& [v, modules] : refused)
    EXPECT_EQ(text(kpm::install_unity_modules(parts, v, modules, watch())),
              "error: " + std::string(kpm::invalid_modules_text))
        << "'" << v << "'";

  // A refused call leaves the flag alone: the next one gets to the checks of the install.
  EXPECT_EQ(text(kpm::install_unity_modules(parts, version, {"windows-mono"}, watch())),
            "error: " + std::string(kpm::hub_not_found_text));
  test_support::write_fake_hub(hub_program, hub());
  EXPECT_EQ(text(kpm::install_unity_modules(parts, "6000.5.9f2", {"windows-mono"}, watch())),
            "error: Unity 6000.5.9f2 isn't installed.");
  // A folder named like the Hub is no Hub.
  fs::remove(hub_program);
  fs::create_directories(hub_program);
  EXPECT_EQ(text(kpm::install_unity_modules(parts, version, {"windows-mono"}, watch())),
            "error: " + std::string(kpm::hub_not_found_text));
}

TEST_F(KpmHubModules, TheModulesPresentAfterTheHubEndedDecide) {
  auto h = hub();
  h.installs = {{editor.folder, "windows-il2cpp"}, {editor.folder, "linux-mono"}};
  test_support::write_fake_hub(hub_program, h);
  // Lines of an earlier run are not this run's.
  test_support::write_file(log, "{\"pid\":1,\"message\":\"install lock held\"}\n");
  EXPECT_EQ(text(drive({"windows-il2cpp", "linux-mono"}, watch())), R"({"status":"done"})");
  EXPECT_EQ(hub_arguments(), (std::vector<std::string>{"--", "--headless", "install-modules", "--version", version,
                                                       "-m", "windows-il2cpp", "linux-mono", "--childModules"}));

  // Installed already, and one the Hub did not bring.
  EXPECT_EQ(text(drive({"mac-mono", "linux-mono", "windows-mono"}, watch())),
            R"({"status":"missing","missing":["mac-mono","windows-mono"]})");
}

TEST_F(KpmHubModules, ARunningHubIsLeftAloneAndNothingStarts) {
  test_support::write_fake_hub(hub_program, hub());
  {
    test_support::RunningCopy open_hub(hub_program.parent_path() / "Unity Hub Helper");
    EXPECT_EQ(text(drive({"windows-mono"}, watch())), R"({"status":"hubOpen"})");
    EXPECT_FALSE(fs::exists(hub_args));
  }
  // The flag is free again.
  EXPECT_EQ(text(drive({"windows-mono"}, watch())), R"({"status":"missing","missing":["windows-mono"]})");
  EXPECT_TRUE(fs::exists(hub_args));
}

TEST_F(KpmHubModules, AHubThatNeverEndsIsStoppedWithItsProcesses) {
  struct Case {
    const char* name;
    bool lock_wait;
    std::optional<int> lock_pid;
    std::chrono::milliseconds time_limit;
    const char* expected;
  };
  const Case cases[] = {
      {"waits on the lock", true, std::nullopt, 3600s, R"({"status":"stuck"})"},
      // Another Hub's lock waits are not this one's: only the time limit stops it.
      {"another process waits", true, 1, 12s, R"({"status":"timedOut"})"},
      {"quiet", false, std::nullopt, 12s, R"({"status":"timedOut"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(log);
    auto h = hub();
    h.lock_wait = c.lock_wait;
    h.lock_pid = c.lock_pid;
    h.stay = !c.lock_wait;
    test_support::write_fake_hub(hub_program, h);
    auto w = watch();
    w.lock_limit = 9s;
    w.time_limit = c.time_limit;
    const auto started = clock.now();
    Outcome second;
    const auto outcome = drive({"windows-mono"}, w, c.lock_wait,
                               [&] { second = kpm::install_unity_modules(parts, version, {"linux-mono"}, w); });
    EXPECT_EQ(text(outcome), c.expected);
    EXPECT_EQ(text(second), R"({"status":"busy"})");
    // Strict limits: the stop comes at the first check past them.
    const auto limit = c.lock_wait && !c.lock_pid ? w.lock_limit : w.time_limit;
    EXPECT_GT(clock.now() - started, limit);
    EXPECT_LE(clock.now() - started, limit + 3 * w.pause);
    const int pid = hub_pid();
    ASSERT_GT(pid, 1) << test_support::read_file(log);
    // Killed ones may take a moment to leave.
    std::vector<int> left = test_support::live_processes_in_group(pid);
    for (int i = 0; i < 500 && !left.empty(); ++i) {
      std::this_thread::sleep_for(10ms);
      left = test_support::live_processes_in_group(pid);
    }
    EXPECT_EQ(left, std::vector<int>{});
  }
}

// A Hub whose process cannot be polled may still run: it is neither judged
// by its modules nor left alone, only its time limit stops it.
TEST_F(KpmHubModules, AHubThatCannotBePolledCountsAsRunning) {
  logging::LogCapture logs;
  auto h = hub();
  h.stay = true;
  h.installs = {{editor.folder, "windows-mono"}};
  test_support::write_fake_hub(hub_program, h);
  auto w = watch();
  w.time_limit = 12s;
  w.poll = [](const platform::Child&) -> std::expected<bool, std::error_code> {
    return std::unexpected(std::make_error_code(std::errc::permission_denied));
  };
  EXPECT_EQ(text(drive({"windows-mono"}, w)), R"({"status":"timedOut"})");
  const auto warned = logs.find("unity: couldn't poll the Hub");
  ASSERT_FALSE(warned.empty());
  EXPECT_EQ(warned[0].field("error"), "Permission denied");
}

TEST_F(KpmHubModules, NewLogLinesAreReadOnceAndAfterARotationFromTheStart) {
  kpm::LogTail tail;
  EXPECT_EQ(kpm::read_new_log_lines(log, tail), std::vector<std::string>{});
  test_support::write_file(log, "one\r\ntwo\n");
  EXPECT_EQ(kpm::read_new_log_lines(log, tail), (std::vector<std::string>{"one", "two"}));
  EXPECT_EQ(tail.offset, 9u);
  EXPECT_EQ(kpm::read_new_log_lines(log, tail), std::vector<std::string>{});
  std::ofstream(log, std::ios::app) << "thr\xff" << "ee\n";
  EXPECT_EQ(kpm::read_new_log_lines(log, tail), std::vector<std::string>{"thr\xEF\xBF\xBD"
                                                                         "ee"});
  test_support::write_file(log, "new\n");
  EXPECT_EQ(kpm::read_new_log_lines(log, tail), std::vector<std::string>{"new"});
  EXPECT_EQ(tail.offset, 4u);
}

// A poll that lands while the Hub is half-way through a line sees the line
// whole at the next poll; a log begun anew that is already as long as the
// old one is read from its start; a watch started late skips what was there.
TEST_F(KpmHubModules, ALogLineCutByAPollArrivesWholeAndARestartedLogIsReadAgain) {
  test_support::write_file(log, "old line\n");
  kpm::LogTail tail = kpm::LogTail::at_end(log);
  std::ofstream(log, std::ios::app) << R"({"pid":7,"msg":"lock is he)";
  EXPECT_EQ(kpm::read_new_log_lines(log, tail), std::vector<std::string>{});
  std::ofstream(log, std::ios::app) << "ld\"}\r\nnext";
  EXPECT_EQ(kpm::read_new_log_lines(log, tail), std::vector<std::string>{R"({"pid":7,"msg":"lock is held"})"});

  // A multi-byte character cut by the poll is not replaced.
  std::ofstream(log, std::ios::app) << "\xc3";
  EXPECT_EQ(kpm::read_new_log_lines(log, tail), std::vector<std::string>{});
  std::ofstream(log, std::ios::app) << "\xa9\n";
  EXPECT_EQ(kpm::read_new_log_lines(log, tail), std::vector<std::string>{"next\xc3\xa9"});

  const std::uint64_t old_length = tail.offset;
  const std::string restarted = "restarted: " + std::string(old_length, 'x') + "\nsecond\n";
  test_support::write_file(log, restarted);
  ASSERT_GE(restarted.size(), old_length);
  EXPECT_EQ(kpm::read_new_log_lines(log, tail),
            (std::vector<std::string>{"restarted: " + std::string(old_length, 'x'), "second"}));
  EXPECT_EQ(tail.offset, restarted.size());
}

}  // namespace
