// Verifies a generated install tree that sits in the page cache, the way the
// updater does (one verification job per file on default_parallelism
// threads, largest first), and compares with `b3sum` hashing the same files.
// Verification hashes every byte twice (its chunk and the file's root), so
// half of b3sum's throughput is the ceiling.
// Usage: bench-verify [size-MiB] [work-folder] [rounds]
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "kdist-core/update/check.hpp"
#include "kdist-core/update/updater.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace kdist_core;
using namespace kdist_core::update;

constexpr std::uint32_t kChunkSize = 4 << 20;

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "bench-verify: %s\n", what.c_str());
  std::exit(1);
}

double seconds_since(Clock::time_point t0) {
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

// A game-like mix per 2 GiB: 8 packs of 128 MiB, 32 files of 16 MiB, 256 of
// 1 MiB and 1024 of 256 KiB, most sizes a little off the chunk grid.
std::vector<std::uint64_t> file_sizes(std::uint64_t total) {
  std::vector<std::uint64_t> sizes;
  const std::uint64_t parts[][2] = {{128 << 20, 8}, {16 << 20, 32}, {1 << 20, 256}, {256 << 10, 1024}};
  for (const auto& [size, per_2gib] : parts) {
    const std::uint64_t count = std::max<std::uint64_t>(1, per_2gib * total / (std::uint64_t{2} << 30));
    for (std::uint64_t k = 0; k < count; ++k) sizes.push_back(size - (sizes.size() % 7) * 41);
  }
  return sizes;
}

// Writes the tree and returns the manifest-side description of each file.
std::vector<VerifyJob> make_tree(const fs::path& dir, std::uint64_t total) {
  std::vector<VerifyJob> jobs;
  std::vector<std::uint8_t> buf;
  std::uint64_t s = 0x9E3779B97F4A7C15ull;
  const auto sizes = file_sizes(total);
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    buf.resize(sizes[i]);
    for (std::size_t k = 0; k + 8 <= buf.size(); k += 8) {
      s ^= s << 13;
      s ^= s >> 7;
      s ^= s << 17;
      std::memcpy(buf.data() + k, &s, 8);
    }
    VerifyJob job;
    job.path = fmt::format("data/{:02}/file{:05}.bin", i % 16, i);
    job.full_path = dir / job.path;
    job.size = buf.size();
    job.chunk_size = kChunkSize;
    job.root_hash = blake3(buf);
    for (std::size_t off = 0; off < buf.size(); off += kChunkSize) {
      const std::size_t len = std::min<std::size_t>(kChunkSize, buf.size() - off);
      job.chunk_hashes.push_back(blake3(std::span(buf).subspan(off, len)));
    }
    fs::create_directories(job.full_path.parent_path());
    const int fd = ::open(job.full_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 || ::write(fd, buf.data(), buf.size()) != static_cast<ssize_t>(buf.size())) {
      die("write " + job.full_path.string());
    }
    ::close(fd);
    jobs.push_back(std::move(job));
  }
  std::sort(jobs.begin(), jobs.end(), [](const auto& a, const auto& b) { return a.size > b.size; });
  return jobs;
}

double verify_all(const std::vector<VerifyJob>& jobs, unsigned threads) {
  std::atomic<std::size_t> next{0};
  std::atomic<std::size_t> not_current{0};
  const StopTest never = [] { return false; };
  const auto t0 = Clock::now();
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
  const double t = seconds_since(t0);
  if (not_current != 0) die(fmt::format("{} files were not current", not_current.load()));
  return t;
}

double run_b3sum(const std::vector<VerifyJob>& jobs) {
  std::vector<std::string> args = {"b3sum", "--no-names"};
  for (const auto& j : jobs) args.push_back(j.full_path.string());
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  const auto t0 = Clock::now();
  pid_t pid = 0;
  if (posix_spawnp(&pid, "b3sum", &fa, nullptr, argv.data(), environ) != 0) die("cannot start b3sum");
  int status = 0;
  if (waitpid(pid, &status, 0) < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) die("b3sum failed");
  const double t = seconds_since(t0);
  posix_spawn_file_actions_destroy(&fa);
  return t;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  const std::uint64_t mib = argc > 1 ? std::stoull(argv[1]) : 2048;
  const fs::path dir = argc > 2 ? fs::path(argv[2]) : fs::temp_directory_path() / "bench-verify";
  const int rounds = argc > 3 ? std::stoi(argv[3]) : 5;
  fs::remove_all(dir);
  const auto jobs = make_tree(dir, mib << 20);
  std::uint64_t bytes = 0;
  for (const auto& j : jobs) bytes += j.size;
  const unsigned threads = default_parallelism();
  fmt::print("tree: {} files, {:.0f} MiB, chunks of {} MiB; {} verification threads\n", jobs.size(),
             static_cast<double>(bytes) / (1 << 20), kChunkSize >> 20, threads);

  // Both sides read from the page cache: one untimed pass of each first.
  verify_all(jobs, threads);
  run_b3sum(jobs);

  std::vector<double> ours, theirs, ratios;
  for (int r = 0; r < rounds; ++r) {
    ours.push_back(verify_all(jobs, threads));
    theirs.push_back(run_b3sum(jobs));
    ratios.push_back(theirs.back() / ours.back());
  }
  const double mb = static_cast<double>(bytes) / (1 << 20);
  auto line = [&](const char* name, const std::vector<double>& t) {
    fmt::print("{:<14} median {:.3f} s  {:.0f} MiB/s  (best {:.3f} s, worst {:.3f} s)\n", name, median(t),
               mb / median(t), *std::min_element(t.begin(), t.end()), *std::max_element(t.begin(), t.end()));
  };
  line("verify_file", ours);
  line("b3sum", theirs);
  fmt::print("ratio (our throughput / b3sum's) min {:.2f} median {:.2f} max {:.2f}\n",
             *std::min_element(ratios.begin(), ratios.end()), median(ratios),
             *std::max_element(ratios.begin(), ratios.end()));
  fs::remove_all(dir);
  return 0;
}
