#pragma once

#include <string>
#include <vector>

#include "test-support/child_end.hpp"

namespace test_support {

struct CommandResult {
  int exit_code = -1;  // the exit code, or 128 + the signal that ended it
  std::string out;     // standard output
  std::string err;     // standard error
  ChildEnd end;
};

// Runs a program (looked up on PATH) with an argv vector, feeding `input` to
// its standard input, and waits for its end (killed past `limit`). The test
// fails unless it ends as `expected` (exit 0 unless told) with no sanitizer
// report in its output.
[[nodiscard]] CommandResult run_command(const std::vector<std::string>& argv, const std::string& input = {},
                                        const ExpectedEnd& expected = ExpectedEnd::exit(0),
                                        std::chrono::milliseconds limit = default_end_limit);

// A program started with its standard input, output and error on pipes; our
// ends are close-on-exec. SIGPIPE is ignored from then on, so a program that
// stops reading cannot end the test. Throws when it cannot be started.
struct PipedProcess {
  int pid = -1;
  int in = -1, out = -1, err = -1;
};
PipedProcess spawn_piped(const std::vector<std::string>& argv);

}  // namespace test_support
