#pragma once
// A program kept running for the length of a test: started with its standard
// input on a pipe we hold, it is taken as running once it wrote its first
// line; closing the pipe (on destruction) lets it end, and it is reaped. Its
// end is checked (test-support/child_end.hpp): exit 0 with no sanitizer
// report, unless the test asks for another end.

#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "test-support/child_end.hpp"

namespace test_support {

class RunningProgram {
 public:
  // argv[0] is the program; `cwd` is its working folder. Throws when it
  // cannot be started or ends before its first line.
  explicit RunningProgram(const std::vector<std::string>& argv,
                          const std::optional<std::filesystem::path>& cwd = std::nullopt);
  ~RunningProgram();
  RunningProgram(const RunningProgram&) = delete;
  RunningProgram& operator=(const RunningProgram&) = delete;

  pid_t pid() const { return pid_; }
  const std::string& first_line() const { return first_line_; }
  // The end the test asks for in place of exit 0 (a test that kills it).
  void expect_end(const ExpectedEnd& expected) { expected_ = expected; }

 private:
  ChildEnd finish();
  std::string program_;
  pid_t pid_ = -1;
  int to_child_ = -1;
  std::unique_ptr<OutputDrain> errors_, output_;
  std::string first_line_;
  ExpectedEnd expected_ = ExpectedEnd::exit(0);
};

// A "#!/bin/sh" script that says "ready" and runs until its input ends.
inline constexpr const char* waiting_script = "#!/bin/sh\necho ready\nwhile read line; do :; done\n";

}  // namespace test_support
