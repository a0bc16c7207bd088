#pragma once
// Which processes run a program that lies inside a folder: an install or an
// uninstall refuses while its game runs, a launch link skips a game that
// already runs, and the Steam and editor code watch their own programs.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/process.hpp"

namespace orvane_launcher_core::processes {

struct RunningProcess {
  std::string name;  // as the system reports it
  std::uint32_t pid = 0;

  friend bool operator==(const RunningProcess&, const RunningProcess&) = default;
};

// The comparable text of a path (platform::path_key): exact bytes, no case
// folding, used only for comparison.
std::string normalize_path_text(const std::filesystem::path& path);

// Whether the process runs from inside the folder whose comparable text is
// `root`: its executable (as reported, then resolved through links), or, for
// a "#!" script whose executable is the interpreter, the script named by
// argv[0] or argv[1] (relative ones taken from the process's working folder).
bool same_path(const std::string& root, const platform::ProcessInfo& process);

// The snapshot's processes that run from inside `root`, in snapshot order.
std::vector<RunningProcess> collect_matches(const std::vector<platform::ProcessInfo>& snapshot,
                                            const std::string& root);

// One look at the system's processes, against which any number of folders
// is matched: each process's paths are read and resolved once, so a folder
// costs its own resolution and a few comparisons a process. Answers as
// `collect_matches` does for each folder.
class ProcessSnapshot {
 public:
  // Blocking: reads every process's /proc entries once.
  static ProcessSnapshot take();
  explicit ProcessSnapshot(const std::vector<platform::ProcessInfo>& processes);

  // The processes running from inside the folder (resolved through links
  // when it exists, else as given), by ascending pid.
  std::vector<RunningProcess> in_dir(const std::filesystem::path& folder) const;

 private:
  struct Entry {
    RunningProcess process;
    // The comparable texts of what it runs: its executable as reported and
    // resolved, and a "#!" script its command line names, likewise.
    std::vector<std::string> keys;
  };
  std::vector<Entry> entries_;
};

// A fresh snapshot's processes running from inside the folder (resolved
// through links when it exists, else as given), by ascending pid. Blocking:
// it reads every process's /proc entries.
std::vector<RunningProcess> processes_in_dir(const std::filesystem::path& folder);

}  // namespace orvane_launcher_core::processes
