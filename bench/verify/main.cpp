// Verifies the installed tree of the data set (bench-install make, install)
// the way the updater does, one verification job per file on
// default_parallelism threads, largest first; or runs `b3sum` over the same
// files. Both sides start with every file read through once and nothing
// dirty, so both read from the page cache.
// Verification hashes every byte twice (its chunk and the file's root), so
// half of b3sum's throughput is the ceiling.
//
//   bench-verify ours|b3sum WORK
//   bench-verify ours-one|b3sum-one FILE   one large file (4 MiB chunks) alone

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "bench-support/data_set.hpp"
#include "bench-support/files.hpp"
#include "bench-support/measure.hpp"
#include "kdist-core/blake3.hpp"
#include "kdist-core/update/check.hpp"
#include "kdist-core/update/updater.hpp"
#include "runtime/heap.hpp"

namespace {

using namespace kdist_core::update;

void start_from_cached(const std::vector<VerifyJob>& jobs) {
  std::vector<std::filesystem::path> inputs;
  inputs.reserve(jobs.size());
  for (const auto& j : jobs) inputs.push_back(j.full_path);
  bench::start_from_cached(inputs);
}

double verify_all(const std::vector<VerifyJob>& jobs, unsigned threads) {
  start_from_cached(jobs);
  std::atomic<std::size_t> next{0};
  std::atomic<std::size_t> not_current{0};
  const StopTest never = [] { return false; };
  const auto t0 = bench::Clock::now();
  {
    std::vector<std::jthread> pool;
    pool.reserve(threads);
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
  start_from_cached(jobs);
  const auto t0 = bench::Clock::now();
  bench::run_tool(args);
  return bench::seconds_since(t0);
}

}  // namespace

// The job of one file as a manifest would describe it, computed once and
// kept beside it (FILE.chunks: the root hash, then the chunk hashes).
VerifyJob job_of_file(const std::filesystem::path& file) {
  VerifyJob job;
  job.path = file.filename().string();
  job.full_path = file;
  job.chunk_size = bench::chunk_bytes;
  job.size = std::filesystem::file_size(file);
  const std::filesystem::path kept = file.string() + ".chunks";
  const std::size_t chunks = (job.size + bench::chunk_bytes - 1) / bench::chunk_bytes;
  if (std::filesystem::exists(kept) && std::filesystem::file_size(kept) == 32 * (chunks + 1)) {
    const auto bytes = bench::read_file(kept);
    std::copy_n(bytes.begin(), 32, job.root_hash.begin());
    job.chunk_hashes.resize(chunks);
    for (std::size_t i = 0; i < chunks; ++i) std::copy_n(bytes.data() + 32 * (i + 1), 32, job.chunk_hashes[i].begin());
    return job;
  }
  std::vector<std::uint8_t> piece;
  kdist_core::Blake3 root;
  std::FILE* f = std::fopen(file.c_str(), "rb");
  if (!f) bench::die("open " + file.string());
  piece.resize(bench::chunk_bytes);
  for (std::size_t n; (n = std::fread(piece.data(), 1, piece.size(), f)) > 0;) {
    root.update(std::span(piece).first(n));
    job.chunk_hashes.push_back(kdist_core::blake3(std::span(piece).first(n)));
  }
  std::fclose(f);
  job.root_hash = root.finalize();
  std::vector<std::uint8_t> out(job.root_hash.begin(), job.root_hash.end());
  for (const auto& c : job.chunk_hashes) out.insert(out.end(), c.begin(), c.end());
  bench::write_file(kept, out);
  return job;
}

int main(int argc, char** argv) try {
  runtime::share_heap_arenas();  // as the launcher runs
  const std::string side = argc == 3 ? argv[1] : "";
  if (side == "ours-one" || side == "b3sum-one") {
    const std::vector<VerifyJob> jobs{job_of_file(argv[2])};
    const double t = side == "ours-one" ? verify_all(jobs, 1) : run_b3sum(jobs);
    bench::report("verify-one", side == "ours-one" ? "ours" : "b3sum", t);
    return 0;
  }
  if (side != "ours" && side != "b3sum") bench::die("usage: bench-verify ours|b3sum WORK | ours-one|b3sum-one FILE");
  const std::filesystem::path work = argv[2];
  auto jobs = bench::load(work).verify_jobs(bench::installed_dir(work));
  std::sort(jobs.begin(), jobs.end(), [](const auto& a, const auto& b) { return a.size > b.size; });
  const double t = side == "ours" ? verify_all(jobs, default_parallelism()) : run_b3sum(jobs);
  bench::report("verify", side, t);
  return 0;
} catch (const std::exception& e) {
  std::fprintf(stderr, "bench-verify: %s\n", e.what());
  return 1;
}
