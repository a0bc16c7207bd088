// Rebuilds a large file from its base and an rsync delta with apply_patch,
// reading and writing the files, and compares with `rdiff patch` on the same
// files. Usage: bench-patch [size-MiB] [work-folder]
#include <fcntl.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "kdist-core/update/install.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "bench-patch: %s\n", what.c_str());
  std::exit(1);
}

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
  if (fd < 0) die("open " + p.string() + ": " + std::strerror(errno));
  struct stat st {};
  if (::fstat(fd, &st) != 0) die("stat " + p.string());
  FileBuffer b;
  b.size = static_cast<std::size_t>(st.st_size);
  // Not zeroed (read() fills it), aligned so that huge pages can back it.
  constexpr std::size_t kHuge = 2 << 20;
  const std::size_t rounded = (b.size + kHuge - 1) / kHuge * kHuge;
  b.data.reset(static_cast<std::uint8_t*>(std::aligned_alloc(kHuge, std::max(rounded, kHuge))));
  if (!b.data) die("out of memory");
  ::madvise(b.data.get(), rounded, MADV_HUGEPAGE);
  std::size_t done = 0;
  while (done < b.size) {
    const ssize_t n = ::read(fd, b.data.get() + done, b.size - done);
    if (n <= 0) die("read " + p.string());
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
  return b;
}

Bytes read_file(const fs::path& p) {
  const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) die("open " + p.string() + ": " + std::strerror(errno));
  struct stat st {};
  if (::fstat(fd, &st) != 0) die("stat " + p.string());
  Bytes out(static_cast<std::size_t>(st.st_size));
  std::size_t done = 0;
  while (done < out.size()) {
    const ssize_t n = ::read(fd, out.data() + done, out.size() - done);
    if (n <= 0) die("read " + p.string());
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
  return out;
}

// Written in pieces of at most 1 MiB, as the installer writes a patch output.
void write_file(const fs::path& p, const Bytes& b) {
  const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) die("create " + p.string());
  std::size_t done = 0;
  while (done < b.size()) {
    const ssize_t n = ::write(fd, b.data() + done, std::min<std::size_t>(b.size() - done, 1 << 20));
    if (n <= 0) die("write " + p.string());
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
}

void run(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) die("spawn " + args[0]);
  int status = 0;
  if (waitpid(pid, &status, 0) < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    die(args[0] + " " + args[1] + " failed");
}

// Base: pseudo-random bytes. Target, as long as the base: a changed 4 KiB
// block and 16 KiB inserted every 8 MiB, and 64 KiB removed every 32 MiB.
void make_inputs(std::size_t size, Bytes& base, Bytes& target) {
  base.resize(size);
  std::uint64_t s = 0x9E3779B97F4A7C15ull;
  for (std::size_t i = 0; i + 8 <= size; i += 8) {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    std::memcpy(base.data() + i, &s, 8);
  }
  target.clear();
  target.reserve(size + size / 1024);
  constexpr std::size_t kStep = 8 << 20;
  for (std::size_t off = 0; off < size; off += kStep) {
    const std::size_t end = std::min(size, off + kStep);
    std::size_t from = off;
    if ((off / kStep) % 4 == 3) from += 64 << 10;  // removed block
    target.insert(target.end(), base.begin() + from, base.begin() + end);
    const std::size_t mid = target.size() - (end - from) / 2;
    for (std::size_t k = 0; k < 4096 && mid + k < target.size(); ++k) target[mid + k] ^= 0xA5;
    target.insert(target.end(), 16 << 10, static_cast<std::uint8_t>(off >> 20));
  }
}

double seconds_since(Clock::time_point t0) {
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t mib = argc > 1 ? std::stoul(argv[1]) : 256;
  const fs::path dir = argc > 2 ? fs::path(argv[2]) : fs::temp_directory_path() / "bench-patch";
  fs::create_directories(dir);
  const auto base_p = dir / "base", target_p = dir / "target", sig_p = dir / "sig",
             delta_p = dir / "delta", ours_p = dir / "out-ours", rdiff_p = dir / "out-rdiff";

  {
    Bytes base, target;
    make_inputs(mib << 20, base, target);
    write_file(base_p, base);
    write_file(target_p, target);
  }
  run({"rdiff", "signature", base_p, sig_p});
  run({"rdiff", "delta", sig_p, target_p, delta_p});
  const auto target_size = fs::file_size(target_p);
  fmt::print("output {:.1f} MiB, delta {:.1f} MiB\n", static_cast<double>(target_size) / (1 << 20),
             static_cast<double>(fs::file_size(delta_p)) / (1 << 20));

  constexpr int kRounds = 5;
  double ours = 1e9, theirs = 1e9, in_memory = 1e9;
  for (int round = 0; round < kRounds; ++round) {
    fs::remove(ours_p);
    ::sync();  // no writeback of earlier rounds may throttle this one
    auto t0 = Clock::now();
    {
      const FileBuffer base = read_buffer(base_p);
      const FileBuffer delta = read_buffer(delta_p);
      const auto t1 = Clock::now();
      auto out = kdist_core::update::apply_patch(kdist_core::manifest::PatchAlgorithm::rsync(),
                                                 base.view(), delta.view(), target_size);
      if (!out) die("apply_patch: " + out.error().message());
      in_memory = std::min(in_memory, seconds_since(t1));
      write_file(ours_p, *out);
    }
    ours = std::min(ours, seconds_since(t0));

    fs::remove(rdiff_p);
    ::sync();
    t0 = Clock::now();
    run({"rdiff", "patch", base_p, delta_p, rdiff_p});
    theirs = std::min(theirs, seconds_since(t0));
  }
  if (read_file(ours_p) != read_file(target_p)) die("our output differs from the target");
  if (read_file(rdiff_p) != read_file(target_p)) die("rdiff's output differs from the target");

  const double mb = static_cast<double>(target_size) / (1 << 20);
  fmt::print("apply_patch   {:.3f} s  {:.0f} MiB/s\n", ours, mb / ours);
  fmt::print("rdiff patch   {:.3f} s  {:.0f} MiB/s\n", theirs, mb / theirs);
  fmt::print("ratio (rdiff time / ours) {:.2f}\n", theirs / ours);
  fmt::print("(apply_patch alone, in memory: {:.3f} s)\n", in_memory);
  fs::remove_all(dir);
  return 0;
}
