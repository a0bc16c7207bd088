// Verifies the installed tree of the data set (bench-install make, install)
// the way the updater does, one verification job per file on
// default_parallelism threads, largest first; or runs `b3sum` over the same
// files. bench/run warms the page cache first, so both sides read from it.
// Verification hashes every byte twice (its chunk and the file's root), so
// half of b3sum's throughput is the ceiling.
//
//   bench-verify ours|b3sum WORK

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "bench-support/data_set.hpp"
#include "bench-support/measure.hpp"
#include "kdist-core/update/check.hpp"
#include "kdist-core/update/updater.hpp"
#include "runtime/heap.hpp"

namespace {

using namespace kdist_core::update;

double verify_all(const std::vector<VerifyJob>& jobs, unsigned threads) {
  std::atomic<std::size_t> next{0};
  std::atomic<std::size_t> not_current{0};
  const StopTest never = [] { return false; };
  const auto t0 = bench::Clock::now();
  {
    std::vector<std::jthread> pool;
    for (unsigned t = 0; t < threads; ++t) {
      pool.emplace_back([&] {
        for (std::size_t i; (i = next.fetch_add(1)) < jobs.size();) {
          if (verify_file(jobs[i], never).kind != FileCheck::Kind::Current) ++not_current;
        }
      });
    }
  }
  const double t = bench::seconds_since(t0);
  if (not_current != 0) bench::die(fmt::format("{} files were not current", not_current.load()));
  return t;
}

double run_b3sum(const std::vector<VerifyJob>& jobs) {
  std::vector<std::string> args = {"b3sum", "--no-names"};
  for (const auto& j : jobs) args.push_back(j.full_path.string());
  const auto t0 = bench::Clock::now();
  bench::run_tool(args);
  return bench::seconds_since(t0);
}

}  // namespace

int main(int argc, char** argv) {
  runtime::share_heap_arenas();  // as the launcher runs
  const std::string side = argc == 3 ? argv[1] : "";
  if (side != "ours" && side != "b3sum") bench::die("usage: bench-verify ours|b3sum WORK");
  const std::filesystem::path work = argv[2];
  auto jobs = bench::load(work).verify_jobs(bench::installed_dir(work));
  std::sort(jobs.begin(), jobs.end(), [](const auto& a, const auto& b) { return a.size > b.size; });
  const double t = side == "ours" ? verify_all(jobs, default_parallelism()) : run_b3sum(jobs);
  bench::report("verify", side, t);
  return 0;
}
