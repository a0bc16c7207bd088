/*
 * Checks which running processes are counted as belonging to a folder, with real child processes
 * started from copies of a helper program and from shell scripts. The tests start programs inside
 * a folder, beside it and through links, then compare the reported process ids with the expected
 * ones. The last test holds a snapshot against fresh looks at the same folders.
 */
#include "orvane-launcher-core/processes.hpp"

#include <unistd.h>

#include <algorithm>

#include <gtest/gtest.h>

#include "test-support/files.hpp"
#include "test-support/helper_program.hpp"
#include "test-support/running_program.hpp"
#include "test-support/temp_env.hpp"

namespace {
namespace fs = std::filesystem;
using orvane_launcher_core::processes::processes_in_dir;
using orvane_launcher_core::processes::ProcessSnapshot;
using orvane_launcher_core::processes::RunningProcess;

const fs::path helper_path = test_support::helper_program();

// Keeps the order of the result, so comparing with a sorted list also checks that processes come
// in ascending id order.
std::vector<std::uint32_t> pids(const std::vector<RunningProcess>& found) {
  std::vector<std::uint32_t> out;
  out.reserve(found.size());
  for (const auto& p : found) out.push_back(p.pid);
  return out;
}
std::uint32_t id(const test_support::RunningProgram& p) { return static_cast<std::uint32_t>(p.pid()); }

// A real copy is needed: a link would lead back to the helper's own place outside the folder. The
// target must not exist yet, or copy_file throws.
fs::path copy_helper(const fs::path& to) {
  fs::create_directories(to.parent_path());
  fs::copy_file(helper_path, to);
  return to;
}

// The execute bit is needed because some tests start the script by its path instead of handing it
// to a shell.
fs::path script_at(const fs::path& path) {
  test_support::write_file(path, test_support::waiting_script);
  fs::permissions(path, fs::perms::owner_all);
  return path;
}

TEST(Processes, FindsWhatRunsFromInsideTheFolderOnly) {
  test_support::TempDir tmp;
  const fs::path d = fs::canonical(tmp.path()) / "D";
  const fs::path helper = copy_helper(d / "sub" / "game");
  // The sibling folder D1 begins with the same text as D, so a plain prefix comparison of the
  // paths would wrongly count it.
  const fs::path sibling = copy_helper(d.string() + "1/game");
  fs::create_directories(tmp / "elsewhere");
  fs::create_symlink(helper, tmp / "elsewhere" / "link-to-game");
  fs::create_directory_symlink(d, tmp / "D-link");

  test_support::RunningProgram first({helper.string(), "wait"});
  test_support::RunningProgram second({helper.string(), "wait"});
  // The link lies outside D, but the file that runs lies inside it, so this process counts.
  test_support::RunningProgram by_link({(tmp / "elsewhere" / "link-to-game").string(), "wait"});
  test_support::RunningProgram outside({sibling.string(), "wait"});
  const fs::path script = script_at(d / "run.sh");
  test_support::RunningProgram direct_script({script.string()});
  // The program here is /bin/sh, outside D. Only the relative argument run.sh, read against the
  // working folder D, ties the process to the folder.
  test_support::RunningProgram interpreted({"/bin/sh", "run.sh"}, d);

  std::vector<std::uint32_t> want{id(first), id(second), id(by_link), id(direct_script), id(interpreted)};
  // Process ids can wrap around, so the order of starting does not settle the order of the ids.
  std::sort(want.begin(), want.end());
  const auto found = processes_in_dir(d);
  EXPECT_EQ(pids(found), want);
  for (const auto& p : found) {
    if (p.pid == id(first) || p.pid == id(by_link)) {
      // The process started through link-to-game must also be called game, after the file and not
      // the link.
      EXPECT_EQ(p.name, "game");
    }
  }
  EXPECT_EQ(pids(processes_in_dir(d.string() + "/")), want);
  EXPECT_EQ(pids(processes_in_dir(tmp / "D-link")), want);
  // Both script processes drop out here, since run.sh lies in D itself and not in sub.
  EXPECT_EQ(pids(processes_in_dir(d / "sub")), (std::vector<std::uint32_t>{id(first), id(second), id(by_link)}));
  EXPECT_TRUE(processes_in_dir(d / "missing").empty());

  // Other programs on the machine show up as well, so this looks for certain ids instead of
  // comparing whole lists.
  const auto everything = pids(processes_in_dir("/"));
  for (auto pid : {static_cast<std::uint32_t>(::getpid()), id(first), id(outside), id(interpreted)}) {
    EXPECT_NE(std::find(everything.begin(), everything.end(), pid), everything.end()) << pid;
  }
  EXPECT_TRUE(std::is_sorted(everything.begin(), everything.end()));
}

TEST(Processes, ACommandLineNamingAFileWithoutShebangIsNoMatch) {
  test_support::TempDir tmp;
  const fs::path d = fs::canonical(tmp.path()) / "D";
  // A program from elsewhere that merely reads a file of the folder.
  test_support::write_file(d / "notes.txt", "echo ready\nwhile read line; do :; done\n");
  // Working folder and argument point into D just as for the interpreted script in the first test.
  test_support::RunningProgram reader({"/bin/sh", "notes.txt"}, d);
  EXPECT_TRUE(processes_in_dir(d).empty());
}

// One snapshot answers for every folder what a fresh look at each would, and
// holds the processes of its moment: a program started after it is not in it.
TEST(Processes, OneSnapshotAnswersForEveryFolder) {
  test_support::TempDir tmp;
  const fs::path root = fs::canonical(tmp.path());
  test_support::RunningProgram a({copy_helper(root / "a" / "bin" / "game").string(), "wait"});
  test_support::RunningProgram a_sibling({copy_helper(root / "a1" / "game").string(), "wait"});
  test_support::RunningProgram b_script({script_at(root / "b" / "run.sh").string()});
  test_support::RunningProgram b_by_name({"/bin/sh", "run.sh"}, root / "b");
  fs::create_directory_symlink(root / "a", root / "a-link");
  const fs::path later_dir = root / "c";
  // Copied before the snapshot, so that the folder and its file exist then and only the process is
  // missing.
  const fs::path later_game = copy_helper(later_dir / "game");

  const ProcessSnapshot snapshot = ProcessSnapshot::take();
  const std::vector<fs::path> folders = {root / "a",      root / "a/",        root / "a1",
                                         root / "a-link", root / "a" / "bin", root / "b",
                                         later_dir,       root / "gone",      root};
  // Both sides can only agree while nothing below root starts or ends between the snapshot and the
  // fresh looks, so the later program must not start before this loop.
  for (const auto& folder : folders) EXPECT_EQ(pids(snapshot.in_dir(folder)), pids(processes_in_dir(folder))) << folder;
  EXPECT_EQ(pids(snapshot.in_dir(root / "a")), (std::vector<std::uint32_t>{id(a)}));
  std::vector<std::uint32_t> b{id(b_script), id(b_by_name)};
  std::sort(b.begin(), b.end());
  EXPECT_EQ(pids(snapshot.in_dir(root / "b")), b);

  test_support::RunningProgram later({later_game.string(), "wait"});
  EXPECT_TRUE(snapshot.in_dir(later_dir).empty());
  EXPECT_EQ(pids(processes_in_dir(later_dir)), (std::vector<std::uint32_t>{id(later)}));
}

}  // namespace
