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

}  // namespace test_support
