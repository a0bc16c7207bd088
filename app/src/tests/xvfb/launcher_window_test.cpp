// The launcher with its real window under Xvfb: the executable started,
// started again, and ended, by a signal and by the tray's quit; the tray's
// quit through the GTK shell in-process.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "frontend/assets.hpp"
#include "lib.hpp"
#include "logging/capture.hpp"
#include "orvane-launcher-core/paths.hpp"
#include "platform/single_instance.hpp"
#include "shell/gtk_shell.hpp"
#include "status_notifier_host.hpp"
#include "test-support/build_paths.hpp"
#include "test-support/command.hpp"
#include "test-support/files.hpp"
#include "test-support/temp_env.hpp"

extern char** environ;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

using test_support::read_file;

// Waits for a condition the launcher reaches on its own; the limit only keeps
// a broken start from hanging the suite.
bool eventually(const std::function<bool()>& cond, std::chrono::seconds limit = 90s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (cond()) return true;
    std::this_thread::sleep_for(100ms);
  }
  return cond();
}

class Launcher {
 public:
  Launcher(std::vector<std::string> extra, const fs::path& out) : out_(out) {
    std::vector<std::string> argv{test_support::program_path("orvane-launcher")};
    argv.insert(argv.end(), extra.begin(), extra.end());
    std::vector<char*> a;
    a.reserve(argv.size() + 1);
    for (auto& s : argv) a.push_back(s.data());
    a.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    EXPECT_EQ(posix_spawn(&pid_, a[0], &fa, nullptr, a.data(), environ), 0);
    posix_spawn_file_actions_destroy(&fa);
  }
  // Its end is checked once it is reaped: as the test expects (exit 0 unless
  // told), and no sanitizer report in its output.
  ~Launcher() {
    if (pid_ > 0 && !status_) {
      expected_ = test_support::ExpectedEnd::signal(SIGKILL);
      ::kill(pid_, SIGKILL);
      wait();
    }
  }
  void expect_end(const test_support::ExpectedEnd& expected) { expected_ = expected; }
  pid_t pid() const { return pid_; }
  bool running() {
    if (status_) return false;
    int st = 0;
    if (::waitpid(pid_, &st, WNOHANG) == pid_) {
      status_ = st;
      checked();
    }
    return !status_;
  }
  int wait() {
    if (!status_) {
      int st = 0;
      ::waitpid(pid_, &st, 0);
      status_ = st;
      checked();
    }
    return *status_;
  }
  std::vector<std::string> thread_names() const {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& t : fs::directory_iterator(fs::path("/proc") / std::to_string(pid_) / "task", ec)) {
      std::string n = read_file(t.path() / "comm");
      if (!n.empty() && n.back() == '\n') n.pop_back();
      names.push_back(n);
    }
    return names;
  }

 private:
  void checked() {
    test_support::check_child_end("orvane-launcher", test_support::ChildEnd::from_wait_status(*status_), expected_,
                                  read_file(out_), {});
  }
  fs::path out_;
  pid_t pid_ = -1;
  std::optional<int> status_;
  test_support::ExpectedEnd expected_ = test_support::ExpectedEnd::exit(0);
};

// The launcher's top-level window (its class is the program's), mapped.
bool main_window_viewable() {
  const std::string tree = test_support::run_command({"xwininfo", "-root", "-tree"}).out;
  std::istringstream lines(tree);
  for (std::string line; std::getline(lines, line);) {
    if (line.find("\"Orvane Launcher\": (\"orvane-launcher\"") == std::string::npos) continue;
    std::istringstream words(line);
    std::string id;
    words >> id;
    // A window may be gone by the time it is asked about.
    auto r = test_support::run_command({"xwininfo", "-id", id}, {}, test_support::ExpectedEnd::any());
    if (r.out.find("Map State: IsViewable") != std::string::npos) return true;
  }
  return false;
}

bool has(const std::vector<std::string>& v, std::string_view s) { return std::find(v.begin(), v.end(), s) != v.end(); }

std::size_t count(const std::string& text, std::string_view needle) {
  std::size_t n = 0;
  for (auto p = text.find(needle); p != std::string::npos; p = text.find(needle, p + 1)) ++n;
  return n;
}

TEST(LauncherWindow, StartSecondStartAndEnd) {
  test_support::TempEnv env;
  env.set("NO_COLOR", "1");
  const fs::path logs = orvane_launcher_core::paths::log_dir();
  platform::SingleInstanceConfig instance;

  // The worker flag as a later argument is no worker: this is the launcher.
  Launcher first({"x", "--orvane-elevated-grant", "/x", "0"}, env.root() / "first.out");
  ASSERT_TRUE(eventually(
      [&] { return platform::probe_instance(instance) == platform::InstanceState::Ready || !first.running(); }));
  ASSERT_TRUE(first.running()) << read_file(env.root() / "first.out");
  ASSERT_TRUE(eventually(main_window_viewable)) << read_file(env.root() / "first.out");
  EXPECT_TRUE(has(first.thread_names(), "log-archiver"));
  const std::string first_out = read_file(env.root() / "first.out");
  EXPECT_NE(first_out.find("file logging enabled"), std::string::npos) << first_out;

  // A second start hands over and ends; its start-up lines reach the same daily file.
  Launcher second({}, env.root() / "second.out");
  const int st = second.wait();
  ASSERT_TRUE(WIFEXITED(st)) << read_file(env.root() / "second.out");
  EXPECT_EQ(WEXITSTATUS(st), 0) << read_file(env.root() / "second.out");
  EXPECT_TRUE(first.running());
  std::string daily;
  for (const auto& e : fs::directory_iterator(logs)) daily += read_file(e.path());
  EXPECT_EQ(count(daily, "starting Orvane launcher"), 2u) << daily;
  EXPECT_TRUE(main_window_viewable());

  // A terminated launcher may end by the signal or by handling it.
  first.expect_end(test_support::ExpectedEnd::any());
  ::kill(first.pid(), SIGTERM);
  const int end = first.wait();
  EXPECT_TRUE(WIFSIGNALED(end) || (WIFEXITED(end) && WEXITSTATUS(end) == 0));
}

TEST(LauncherWindow, UncreatableLogFolderLogsToStdoutOnly) {
  test_support::TempEnv env;
  env.set("NO_COLOR", "1");
  const fs::path blocker = env.root() / "state-is-a-file";
  std::ofstream(blocker) << "x";
  env.set("XDG_STATE_HOME", blocker.string());
  platform::SingleInstanceConfig instance;

  Launcher launcher({}, env.root() / "out");
  ASSERT_TRUE(eventually(
      [&] { return platform::probe_instance(instance) == platform::InstanceState::Ready || !launcher.running(); }));
  ASSERT_TRUE(launcher.running()) << read_file(env.root() / "out");
  ASSERT_TRUE(eventually(
      [&] { return read_file(env.root() / "out").find("loaded persistent settings") != std::string::npos; }));
  const std::string out = read_file(env.root() / "out");
  EXPECT_NE(out.find("could not create log dir - logging to stdout only"), std::string::npos) << out;
  EXPECT_EQ(out.find("file logging enabled"), std::string::npos) << out;
  EXPECT_FALSE(has(launcher.thread_names(), "log-archiver"));
  launcher.expect_end(test_support::ExpectedEnd::any());
  ::kill(launcher.pid(), SIGTERM);
  launcher.wait();
}

// The tray's quit as a desktop's host sends it: the process ends by itself
// with 0, its lock released, and no sanitizer report.
TEST(LauncherWindow, TheTraysQuitEndsTheProcessWithZero) {
  test_support::TempEnv env;
  shell_test::StatusNotifierHost host;
  ASSERT_TRUE(host.ok());
  platform::SingleInstanceConfig instance;
  const fs::path out = env.root() / "out";
  Launcher launcher({}, out);
  ASSERT_TRUE(eventually([&] { return !host.items().empty() || !launcher.running(); }));
  ASSERT_TRUE(launcher.running()) << read_file(out);
  const auto item = host.items()[0];
  const auto menu = host.menu(item);
  ASSERT_EQ(menu.size(), 2u);
  ASSERT_EQ(menu[1].label, "Quit Launcher");
  EXPECT_TRUE(host.click(item, menu[1].id));
  const int st = launcher.wait();
  const std::string text = read_file(out);
  ASSERT_TRUE(WIFEXITED(st)) << text;
  EXPECT_EQ(WEXITSTATUS(st), 0) << text;
  for (const char* report : {"ERROR: AddressSanitizer", "runtime error:", "ERROR: LeakSanitizer"})
    EXPECT_EQ(text.find(report), std::string::npos) << text;
  EXPECT_NE(platform::probe_instance(instance), platform::InstanceState::Ready);
}

TEST(LauncherWindow, TrayQuitEndsTheRunWithZero) {
  test_support::TempEnv env;
  logging::LogCapture logs;
  auto created = shell::create_gtk_shell(shell::build_app_context(frontend::embedded_assets()), {"orvane-launcher"});
  ASSERT_TRUE(created) << created.error();
  shell::Shell& app = **created;
  {
    auto backend = orvane::start_backend(app, orvane::load_backend_inputs(logs.log_reload(), false));
    ASSERT_TRUE(backend) << backend.error();
    EXPECT_TRUE(app.is_window_visible("main"));
    app.activate_tray_item("quit");
    EXPECT_EQ(app.run(), 0);
  }
}

}  // namespace
