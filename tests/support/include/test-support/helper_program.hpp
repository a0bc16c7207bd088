#pragma once

#include <sys/types.h>

#include <filesystem>
#include <vector>

namespace test_support {

// The platform tests' helper program (it answers "ready" and waits for its
// standard input to end in its "wait" mode).
std::filesystem::path helper_program();

// A copy of the helper placed at `path` (folders created) and running from
// there until this object ends: then its standard input is closed and it is
// reaped. stop() does that early.
class RunningCopy {
 public:
  explicit RunningCopy(const std::filesystem::path& path);
  ~RunningCopy();
  RunningCopy(const RunningCopy&) = delete;
  RunningCopy& operator=(const RunningCopy&) = delete;

  pid_t pid() const { return pid_; }
  void stop();

 private:
  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  int err_ = -1;
};

}  // namespace test_support
