// Writes the page's command contract from the back end's own declarations:
// a step of the build, so the page's types and tests follow what it is.

#include <cstdio>
#include <filesystem>

#include "command_contract.hpp"
#include "platform/atomic_write.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: orvane-command-contract FILE\n");
    return 2;
  }
  const std::filesystem::path out = argv[1];
  // Whole or not at all: the page's tests read it.
  auto contract = orvane::command_contract_json();
  if (!contract) {
    std::fprintf(stderr, "orvane-command-contract: the command contract is not whole:\n%s", contract.error().c_str());
    return 1;
  }
  auto written = platform::atomic_write(out, *contract + '\n');
  if (written) return 0;
  std::fprintf(stderr, "orvane-command-contract: cannot write %s: %s\n", written.error().path.c_str(),
               written.error().cause.message().c_str());
  return 1;
}
