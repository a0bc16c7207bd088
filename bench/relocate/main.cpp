// Moves a generated tree the way relocate_installed_app does (copy every
// file, then hash both sides of each) and compares it with `cp -a` of the
// same tree followed by `b3sum` of both trees, which does the same reading
// and writing with the standard tools. The source stays in the page cache
// after a warm-up round; each destination is removed, untimed, after use.
//
//   bench-relocate [--size MiB] [--runs N] [--dir DIR]

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "apps/relocate_worker.hpp"
#include "bench-support/files.hpp"
#include "bench-support/measure.hpp"

namespace {

namespace fs = std::filesystem;

// Half the bytes in 16 large files, half in files of 1 MiB, in a few folders.
std::vector<fs::path> make_tree(const fs::path& root, std::uint64_t total_mib) {
  std::vector<fs::path> files;
  std::mt19937_64 rng(42);
  std::vector<std::uint8_t> buf;
  auto fill = [&](std::size_t n) {
    buf.resize(n);
    for (std::size_t i = 0; i + 8 <= n; i += 8) {
      const std::uint64_t v = rng();
      std::memcpy(buf.data() + i, &v, 8);
    }
  };
  const std::uint64_t large_mib = std::max<std::uint64_t>(1, total_mib / 2 / 16);
  for (int i = 0; i < 16; ++i) {
    fill(large_mib << 20);
    files.push_back(root / fmt::format("big/part{:02}.pak", i));
    bench::write_file(files.back(), buf);
  }
  for (std::uint64_t i = 0; i < total_mib / 2; ++i) {
    fill(std::size_t{1} << 20);
    files.push_back(root / fmt::format("data/d{}/f{:05}.bin", i % 32, i));
    bench::write_file(files.back(), buf);
  }
  return files;
}

double relocate_ours(const fs::path& src, const fs::path& dst) {
  const auto t0 = bench::Clock::now();
  auto moved = orvane::apps::relocate_worker(src, dst, [](const orvane::apps::RelocateStep&) {});
  const double t = bench::seconds_since(t0);
  if (!moved) bench::die(moved.error().message());
  return t;
}

double copy_and_hash(const fs::path& src, const fs::path& dst, const std::vector<fs::path>& files) {
  std::vector<std::string> hash = {"b3sum", "--no-names"};
  for (const auto& f : files) {
    hash.push_back(f.string());
    hash.push_back((dst / f.lexically_relative(src)).string());
  }
  const auto t0 = bench::Clock::now();
  bench::run_tool({"cp", "-a", src.string(), dst.string()});
  bench::run_tool(hash);
  return bench::seconds_since(t0);
}

}  // namespace

int main(int argc, char** argv) try {
  std::uint64_t size = 2048;
  int runs = 3;
  fs::path dir = fs::temp_directory_path();
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string opt = argv[i];
    if (opt == "--size")
      size = std::strtoull(argv[i + 1], nullptr, 10);
    else if (opt == "--runs")
      runs = std::atoi(argv[i + 1]);
    else if (opt == "--dir")
      dir = argv[i + 1];
    else
      bench::die("usage: bench-relocate [--size MiB] [--runs N] [--dir DIR]");
  }
  if (size < 32 || runs < 1) bench::die("--size is at least 32 and --runs at least 1");
  const fs::path work = dir / fmt::format("bench-relocate-{}", ::getpid());
  const fs::path src = work / "src";
  const auto files = make_tree(src, size);
  const fs::path ours_dst = work / "ours", tool_dst = work / "tool";
  double ours = 0, tool = 0;
  for (int round = 0; round <= runs; ++round) {  // round 0 warms the cache
    bench::settle_disk();
    const double o = relocate_ours(src, ours_dst);
    fs::remove_all(ours_dst);
    bench::settle_disk();
    const double t = copy_and_hash(src, tool_dst, files);
    fs::remove_all(tool_dst);
    if (round > 0) {
      ours += o;
      tool += t;
    }
  }
  fs::remove_all(work);
  fmt::print("relocate {} MiB: ours {:.2f} s, cp -a + b3sum {:.2f} s (mean of {}), ratio {:.2f}\n", size, ours / runs,
             tool / runs, runs, ours / tool);
  return 0;
} catch (const std::exception& e) {
  std::fprintf(stderr, "bench-relocate: %s\n", e.what());
  return 1;
}
