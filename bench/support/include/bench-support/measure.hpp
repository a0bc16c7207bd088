#pragma once
// Timing one side of a comparison and reporting it to bench/run, which runs
// each side in its own process (under /usr/bin/time -v, for its peak memory)
// and reads one line from it:
//
//   result COMPARISON SIDE SECONDS

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace bench {

using Clock = std::chrono::steady_clock;

// Prints "PROGRAM: what" and exits 1.
[[noreturn]] void die(std::string_view what);

double seconds_since(Clock::time_point t0);

// Runs a tool to completion, its standard output sent to /dev/null unless
// `keep_output`; dies when it cannot start or fails.
void run_tool(const std::vector<std::string>& args, bool keep_output = false);

// aria2c -x16 -j16 fetching every URL of `list` into `out`.
void fetch_with_aria2(const std::string& list, const std::string& out);

// Writes back what earlier runs left dirty, so that their writeback does not
// throttle the next timed run.
void settle_disk();

// The state every timed run of a comparison starts from, the same for both
// sides: nothing left dirty by an earlier run (settle_disk), and every input
// read through once, so that neither side finds part of it evicted by what
// the run before it wrote or read back.
void start_from_cached(const std::vector<std::filesystem::path>& inputs);

void report(std::string_view comparison, std::string_view side, double seconds);

}  // namespace bench
