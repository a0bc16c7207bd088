// Updates the installed tree of the data set (bench-install make, install)
// file by file from rsync deltas: apply_patch reading each base and delta
// and writing the new file, or `rdiff patch` on the same files, one after
// the other on both sides. Each output is checked against its target after
// the timed part.
//
//   bench-patch make WORK        new versions of every file and their deltas
//   bench-patch ours|rdiff WORK  one update of the whole tree

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "bench-support/data_set.hpp"
#include "bench-support/files.hpp"
#include "bench-support/measure.hpp"
#include "kdist-core/update/install.hpp"
#include "kdist-core/update/updater.hpp"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// A file's content in memory, the way verification hands a patch base over.
struct FreeDeleter {
  void operator()(std::uint8_t* p) const { std::free(p); }
};
struct FileBuffer {
  std::unique_ptr<std::uint8_t, FreeDeleter> data;
  std::size_t size = 0;
  std::span<const std::uint8_t> view() const { return {data.get(), size}; }
};

FileBuffer read_buffer(const fs::path& p) {
  const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) bench::die("open " + p.string() + ": " + std::strerror(errno));
  struct stat st {};
  if (::fstat(fd, &st) != 0) bench::die("stat " + p.string());
  FileBuffer b;
  b.size = static_cast<std::size_t>(st.st_size);
  // Not zeroed (read() fills it), aligned so that huge pages can back it.
  constexpr std::size_t kHuge = 2 << 20;
  const std::size_t rounded = (b.size + kHuge - 1) / kHuge * kHuge;
  b.data.reset(static_cast<std::uint8_t*>(std::aligned_alloc(kHuge, std::max(rounded, kHuge))));
  if (!b.data) bench::die("out of memory");
  ::madvise(b.data.get(), rounded, MADV_HUGEPAGE);
  std::size_t done = 0;
  while (done < b.size) {
    const ssize_t n = ::read(fd, b.data.get() + done, b.size - done);
    if (n <= 0) bench::die("read " + p.string());
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
  return b;
}

// The new version of a file: a changed 4 KiB block and 16 KiB inserted
// every 8 MiB, and 64 KiB removed every 32 MiB.
Bytes make_target(const Bytes& base) {
  Bytes target;
  target.reserve(base.size() + base.size() / 256 + (16 << 10));
  constexpr std::size_t kStep = 8 << 20;
  for (std::size_t off = 0; off < base.size(); off += kStep) {
    const std::size_t end = std::min(base.size(), off + kStep);
    std::size_t from = off;
    if ((off / kStep) % 4 == 3) from = std::min(end, from + (64 << 10));  // removed block
    target.insert(target.end(), base.begin() + static_cast<std::ptrdiff_t>(from),
                  base.begin() + static_cast<std::ptrdiff_t>(end));
    const std::size_t mid = target.size() - (end - from) / 2;
    for (std::size_t k = 0; k < 4096 && mid + k < target.size(); ++k) target[mid + k] ^= 0xA5;
    target.insert(target.end(), 16 << 10, static_cast<std::uint8_t>(off >> 20));
  }
  return target;
}

struct Update {
  fs::path base, delta, target, out;
  std::uint64_t target_size = 0;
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
    for (unsigned t = 0; t < kdist_core::update::default_parallelism(); ++t) {
      workers.emplace_back([&] {
        for (std::size_t i; (i = next.fetch_add(1)) < all.size();) {
          const auto& u = all[i];
          bench::write_file(u.target, make_target(bench::read_file(u.base)));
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

int update_all(const fs::path& work, bool ours) {
  auto all = updates(work);
  for (auto& u : all) {
    u.target_size = fs::file_size(u.target);
    fs::create_directories(u.out.parent_path());
  }
  bench::settle_disk();
  const auto t0 = bench::Clock::now();
  for (const auto& u : all) {
    if (!ours) {
      bench::run_tool({"rdiff", "patch", u.base.string(), u.delta.string(), u.out.string()});
      continue;
    }
    const FileBuffer base = read_buffer(u.base);
    const FileBuffer delta = read_buffer(u.delta);
    auto out = kdist_core::update::apply_patch(kdist_core::manifest::PatchAlgorithm::rsync(), base.view(),
                                               delta.view(), u.target_size);
    if (!out) bench::die("apply_patch " + u.base.string() + ": " + out.error().message());
    bench::write_file(u.out, *out);
  }
  const double secs = bench::seconds_since(t0);
  for (const auto& u : all) {
    if (!bench::same_content(u.out, u.target)) bench::die(u.out.string() + " differs from its target");
  }
  fs::remove_all(work / "patch" / "out");
  bench::report("patch", ours ? "ours" : "rdiff", secs);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string step = argc == 3 ? argv[1] : "";
  if (step == "make") return make(argv[2]);
  if (step == "ours" || step == "rdiff") return update_all(argv[2], step == "ours");
  bench::die("usage: bench-patch make|ours|rdiff WORK");
}
