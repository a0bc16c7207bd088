// Updates the installed tree of the data set (bench-install make, install)
// file by file from rsync deltas: the file task's patch step (the base read
// where it lies, the output streamed into the part file, hashed, moved into
// place), or `rdiff patch` on the same files, one after the other on both
// sides. Each output is checked against its target after the timed part.
// The one-file case does the same for a single large file.
//
//   bench-patch make WORK                 new versions of every file and their deltas
//   bench-patch ours|rdiff WORK           one update of the whole tree
//   bench-patch rdiff-parallel WORK       the same with rdiff patch run over all
//                                         files at once, `xargs -P` with the
//                                         processors this process may use
//   bench-patch rdiff-replace WORK JOBS   the update's own file work done by the
//                                         tool: on a fresh copy of the installed
//                                         tree, rdiff patch of each file into a
//                                         temporary beside it renamed over it,
//                                         JOBS files at a time
//   bench-patch ours-replace WORK JOBS    the same by the file task's patch step
//   bench-patch make-one WORK MIB         one file of MIB MiB, its new version and delta
//   bench-patch ours-one|rdiff-one WORK   one update of that file

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <memory>
#include <random>
#include <set>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "bench-support/data_set.hpp"
#include "bench-support/files.hpp"
#include "bench-support/measure.hpp"
#include "kdist-core/blake3.hpp"
#include "kdist-core/update/file_task.hpp"
#include "kdist-core/update/updater.hpp"
#include "runtime/heap.hpp"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// The new version of one 8 MiB block of a file: every fourth loses its first
// 64 KiB, each gets a changed 4 KiB block in its middle and 16 KiB inserted
// after it.
constexpr std::size_t step_bytes = 8 << 20;

void append_new_block(Bytes& target, std::span<const std::uint8_t> block, std::size_t index) {
  const std::size_t from = index % 4 == 3 ? std::min(block.size(), std::size_t{64 << 10}) : 0;
  target.insert(target.end(), block.begin() + static_cast<std::ptrdiff_t>(from), block.end());
  const std::size_t kept = block.size() - from;
  const std::size_t mid = target.size() - kept / 2;
  for (std::size_t k = 0; k < 4096 && mid + k < target.size(); ++k) target[mid + k] ^= 0xA5;
  target.insert(target.end(), 16 << 10, static_cast<std::uint8_t>((index * step_bytes) >> 20));
}

// The new version of the file at `base`, made 8 MiB block by block so that
// a large file costs no more memory than a small one.
void write_target(const fs::path& base, const fs::path& target) {
  std::FILE* in = std::fopen(base.c_str(), "rb");
  fs::create_directories(target.parent_path());
  std::FILE* out = std::fopen(target.c_str(), "wb");
  if (!in || !out) bench::die("open " + base.string() + " or " + target.string());
  Bytes block(step_bytes), next;
  for (std::size_t n, index = 0; (n = std::fread(block.data(), 1, block.size(), in)) > 0; ++index) {
    next.clear();
    append_new_block(next, std::span(block).first(n), index);
    if (std::fwrite(next.data(), 1, next.size(), out) != next.size()) bench::die("write " + target.string());
  }
  std::fclose(in);
  if (std::fclose(out) != 0) bench::die("write " + target.string());
}

struct Update {
  fs::path base, delta, target, out;
  std::uint64_t target_size = 0;
  kdist_core::Digest target_hash{};
};

std::vector<Update> updates(const fs::path& work) {
  std::vector<Update> all;
  for (const auto& f : bench::load(work).files) {
    Update u;
    u.base = bench::installed_dir(work) / f.path;
    u.delta = work / "patch" / "delta" / f.path;
    u.target = work / "patch" / "target" / f.path;
    u.out = work / "patch" / "out" / f.path;
    all.push_back(std::move(u));
  }
  return all;
}

int make(const fs::path& work) {
  auto all = updates(work);
  fs::remove_all(work / "patch");
  std::atomic<std::size_t> next{0};
  {
    std::vector<std::jthread> workers;
    workers.reserve(kdist_core::update::default_parallelism());
    for (unsigned t = 0; t < kdist_core::update::default_parallelism(); ++t) {
      workers.emplace_back([&] {
        for (std::size_t i; (i = next.fetch_add(1)) < all.size();) {
          const auto& u = all[i];
          write_target(u.base, u.target);
          fs::create_directories(u.delta.parent_path());
          const std::string sig = u.delta.string() + ".sig";
          bench::run_tool({"rdiff", "signature", u.base.string(), sig});
          bench::run_tool({"rdiff", "delta", sig, u.target.string(), u.delta.string()});
          fs::remove(sig);
        }
      });
    }
  }
  std::uint64_t out = 0, delta = 0;
  for (const auto& u : all) {
    out += fs::file_size(u.target);
    delta += fs::file_size(u.delta);
  }
  fmt::print("patch: {} files, output {:.1f} MiB, deltas {:.1f} MiB\n", all.size(),
             static_cast<double>(out) / (1 << 20), static_cast<double>(delta) / (1 << 20));
  return 0;
}

// The file task's patch step, into `u.out`, with the base read from `u.base`.
void apply_ours(const Update& u) {
  kdist_core::update::PatchApplyJob job;
  job.algorithm = kdist_core::manifest::PatchAlgorithm::rsync();
  job.delta = bench::read_file(u.delta);
  job.max_output = u.target_size;
  job.to_hash = u.target_hash;
  job.path = u.out.filename().string();
  job.target = u.out;
  job.base_file = u.base;
  auto done = kdist_core::update::apply_patch_blocking(std::move(job));
  if (!done) bench::die("apply_patch_blocking " + u.base.string() + ": " + done.error().message());
}

// The file's BLAKE3, computed once (in the warm-up round) and kept beside
// it: hashing the target before every run would push the base out of the
// page cache on a busy machine, which rdiff's runs do not suffer.
kdist_core::Digest hash_of(const fs::path& p) {
  fs::path kept = p;
  kept += ".b3";
  kdist_core::Digest d{};
  if (fs::exists(kept)) {
    const Bytes b = bench::read_file(kept);
    if (b.size() == d.size()) {
      std::copy(b.begin(), b.end(), d.begin());
      return d;
    }
  }
  std::FILE* f = std::fopen(p.c_str(), "rb");
  if (!f) bench::die("open " + p.string());
  kdist_core::Blake3 h;
  Bytes piece(1 << 20);
  for (std::size_t n; (n = std::fread(piece.data(), 1, piece.size(), f)) > 0;) h.update(std::span(piece).first(n));
  std::fclose(f);
  d = h.finalize();
  bench::write_file(kept, d);
  return d;
}

// Untimed: what the file task knows before it patches.
void prepare(std::vector<Update>& all, bool ours) {
  for (auto& u : all) {
    u.target_size = fs::file_size(u.target);
    if (ours) u.target_hash = hash_of(u.target);
    fs::create_directories(u.out.parent_path());
  }
}

enum class Side { ours, rdiff, rdiff_parallel };

// Seconds to sync every output file and the folders holding them (an fsync
// of each, what ours do before they report a file done).
double sync_outputs(const std::vector<Update>& all) {
  std::set<std::string> folders;
  std::vector<std::string> sync = {"sync"};
  for (const auto& u : all) {
    sync.push_back(u.out.string());
    folders.insert(u.out.parent_path().string());
  }
  sync.insert(sync.end(), folders.begin(), folders.end());
  const auto t0 = bench::Clock::now();
  bench::run_tool(sync);
  return bench::seconds_since(t0);
}

int update_all(std::vector<Update> all, const fs::path& out_dir, Side side, std::string_view comparison) {
  const bool ours = side == Side::ours;
  prepare(all, ours);
  const fs::path list = out_dir.string() + ".list";
  if (side == Side::rdiff_parallel) {
    std::string text;
    for (const auto& u : all) text += fmt::format("{}\n{}\n{}\n", u.base.string(), u.delta.string(), u.out.string());
    bench::write_file(list, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  }
  std::vector<fs::path> inputs;
  for (const auto& u : all) {
    inputs.push_back(u.base);
    inputs.push_back(u.delta);
  }
  bench::start_from_cached(inputs);
  const auto t0 = bench::Clock::now();
  if (side == Side::rdiff_parallel) {
    bench::run_tool({"xargs", "-d", "\n", "-a", list.string(), "-n", "3", "-P",
                     std::to_string(kdist_core::update::default_parallelism()), "rdiff", "patch"});
  } else {
    for (const auto& u : all) {
      if (ours) {
        apply_ours(u);
      } else {
        bench::run_tool({"rdiff", "patch", u.base.string(), u.delta.string(), u.out.string()});
      }
    }
  }
  const double secs = bench::seconds_since(t0);
  // rdiff's files on disk, as ours are before they are done: sync of each
  // file written and its folder.
  double synced = 0;
  if (side == Side::rdiff) synced = sync_outputs(all);
  fs::remove(list);
  for (const auto& u : all) {
    if (!bench::same_content(u.out, u.target)) bench::die(u.out.string() + " differs from its target");
  }
  fs::remove_all(out_dir);
  bench::report(comparison, ours ? "ours" : side == Side::rdiff ? "rdiff" : "rdiff-par", secs);
  if (side == Side::rdiff) bench::report(comparison, "rdiff+sync", secs + synced);
  return 0;
}

// What the update run does to each file, by the standard tool: the tree
// copied afresh before the clock starts (as bench-install update does), then
// each file patched into "NAME.tmp" beside it and renamed over it, `jobs`
// files at a time in list order. A rename over a file makes ext4 write the
// new one out first; that is part of the work compared.
// With `ours`, the file task's patch step does the same: the part file
// beside each file, moved over it.
int replace_all(const fs::path& work, unsigned jobs, bool ours) {
  const fs::path dir = work / "patch" / "replace";
  fs::remove_all(dir);
  fs::copy(bench::installed_dir(work), dir, fs::copy_options::recursive);
  auto all = updates(work);
  std::vector<fs::path> inputs;
  inputs.reserve(all.size() * 2);
  for (auto& u : all) {
    u.out = dir / fs::relative(u.base, bench::installed_dir(work));
    u.base = u.out;
    inputs.push_back(u.out);
    inputs.push_back(u.delta);
  }
  prepare(all, ours);
  bench::start_from_cached(inputs);
  const auto t0 = bench::Clock::now();
  std::atomic<std::size_t> next{0};
  {
    std::vector<std::jthread> workers;
    workers.reserve(jobs);
    for (unsigned t = 0; t < jobs; ++t) {
      workers.emplace_back([&] {
        for (std::size_t i; (i = next.fetch_add(1)) < all.size();) {
          const auto& u = all[i];
          if (ours) {
            apply_ours(u);
            continue;
          }
          const std::string tmp = u.out.string() + ".tmp";
          bench::run_tool({"rdiff", "patch", u.out.string(), u.delta.string(), tmp});
          fs::rename(tmp, u.out);
        }
      });
    }
  }
  const double secs = bench::seconds_since(t0);
  // The standard tool's files on disk, as the update's are before it is
  // done: sync of the replaced files and their folders (an fsync of each).
  const double synced = ours ? 0 : sync_outputs(all);
  for (const auto& u : all) {
    if (!bench::same_content(u.out, u.target)) bench::die(u.out.string() + " differs from its target");
  }
  fs::remove_all(dir);
  bench::report("replace", fmt::format("{}-{}", ours ? "ours-replace" : "rdiff-rename", jobs), secs);
  if (!ours) bench::report("replace", fmt::format("rdiff-rename-sync-{}", jobs), secs + synced);
  return 0;
}

// The one large file, made block by block so that making it holds 8 MiB.
Update one_file(const fs::path& work) {
  const fs::path dir = work / "patch-one";
  return Update{dir / "base.bin", dir / "delta", dir / "target.bin", dir / "out" / "base.bin"};
}

int make_one(const fs::path& work, std::uint64_t mib) {
  const Update u = one_file(work);
  fs::remove_all(u.base.parent_path());
  fs::create_directories(u.base.parent_path());
  {
    std::FILE* base = std::fopen(u.base.c_str(), "wb");
    std::FILE* target = std::fopen(u.target.c_str(), "wb");
    if (!base || !target) bench::die("create " + u.base.parent_path().string());
    std::mt19937_64 rng(20260);
    Bytes block(step_bytes), next;
    const std::uint64_t total = mib << 20;
    for (std::uint64_t off = 0, index = 0; off < total; off += step_bytes, ++index) {
      const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(step_bytes, total - off));
      for (std::size_t i = 0; i < n; i += 8) {
        const std::uint64_t r = rng();
        std::memcpy(block.data() + i, &r, std::min<std::size_t>(8, n - i));
      }
      next.clear();
      append_new_block(next, std::span(block).first(n), index);
      if (std::fwrite(block.data(), 1, n, base) != n || std::fwrite(next.data(), 1, next.size(), target) != next.size())
        bench::die("write " + u.base.parent_path().string());
    }
    std::fclose(base);
    std::fclose(target);
  }
  const std::string sig = u.delta.string() + ".sig";
  bench::run_tool({"rdiff", "signature", u.base.string(), sig});
  bench::run_tool({"rdiff", "delta", sig, u.target.string(), u.delta.string()});
  fs::remove(sig);
  fmt::print("patch-one: one file of {} MiB, output {:.1f} MiB, delta {:.1f} MiB\n", mib,
             static_cast<double>(fs::file_size(u.target)) / (1 << 20),
             static_cast<double>(fs::file_size(u.delta)) / (1 << 20));
  return 0;
}

}  // namespace

int main(int argc, char** argv) try {
  runtime::share_heap_arenas();  // as the launcher runs
  const std::string step = argc >= 3 ? argv[1] : "";
  if (argc == 3 && step == "make") return make(argv[2]);
  if (argc == 3 && (step == "ours" || step == "rdiff" || step == "rdiff-parallel")) {
    const Side side = step == "ours" ? Side::ours : step == "rdiff" ? Side::rdiff : Side::rdiff_parallel;
    return update_all(updates(argv[2]), fs::path(argv[2]) / "patch" / "out", side, "patch");
  }
  if (argc == 4 && (step == "rdiff-replace" || step == "ours-replace"))
    return replace_all(argv[2], std::max(1u, static_cast<unsigned>(std::stoul(argv[3]))), step == "ours-replace");
  if (argc == 4 && step == "make-one") return make_one(argv[2], std::stoull(argv[3]));
  if (argc == 3 && (step == "ours-one" || step == "rdiff-one")) {
    const Update u = one_file(argv[2]);
    return update_all({u}, u.out.parent_path(), step == "ours-one" ? Side::ours : Side::rdiff, "patch-one");
  }
  bench::die(
      "usage: bench-patch make|ours|rdiff|rdiff-parallel WORK | rdiff-replace|ours-replace WORK JOBS | make-one WORK MIB | "
      "ours-one|rdiff-one WORK");
} catch (const std::exception& e) {
  std::fprintf(stderr, "bench-patch: %s\n", e.what());
  return 1;
}
