#pragma once

#include <string>
#include <vector>

namespace test_support {

struct CommandResult {
  int exit_code = -1;
  std::string out;  // standard output
  std::string err;  // standard error
};

// Runs a program (looked up on PATH) with an argv vector, feeding `input` to
// its standard input; for comparing against the standard tools.
CommandResult run_command(const std::vector<std::string>& argv, const std::string& input = {});

// A program started with its standard input, output and error on pipes; our
// ends are close-on-exec. SIGPIPE is ignored from then on, so a program that
// stops reading cannot end the test. Throws when it cannot be started.
struct PipedProcess {
  int pid = -1;
  int in = -1, out = -1, err = -1;
};
PipedProcess spawn_piped(const std::vector<std::string>& argv);

}  // namespace test_support
