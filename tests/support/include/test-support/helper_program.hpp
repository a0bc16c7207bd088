#pragma once

#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "test-support/child_end.hpp"

namespace test_support {

// The platform tests' helper program (it answers "ready" and waits for its
// standard input to end in its "wait" mode).
std::filesystem::path helper_program();

// A copy of the helper placed at `path` (folders created) and running from
// there until this object ends: then its standard input is closed and it is
// reaped. stop() does that early. Its end is checked
// (test-support/child_end.hpp): exit 0 with no sanitizer report, unless the
// test asks for another end.
class RunningCopy {
 public:
  explicit RunningCopy(const std::filesystem::path& path);
  ~RunningCopy();
  RunningCopy(const RunningCopy&) = delete;
  RunningCopy& operator=(const RunningCopy&) = delete;

  pid_t pid() const { return pid_; }
  // The end the test asks for in place of exit 0 (a test that kills it).
  void expect_end(const ExpectedEnd& expected) { expected_ = expected; }
  void stop();

 private:
  std::string program_;
  pid_t pid_ = -1;
  int in_ = -1;
  std::unique_ptr<OutputDrain> output_;
  ExpectedEnd expected_ = ExpectedEnd::exit(0);
};

}  // namespace test_support
