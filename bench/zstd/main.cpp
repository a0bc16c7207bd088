// Decompresses the zstd frames of the data set's chunks (bench-install
// make) with the updater's chunk decoder, or with `zstd -d` over the same
// files; each side reads the frames from the page cache on one thread.
//
//   bench-zstd make WORK        decrypt every stored chunk into WORK/frames
//   bench-zstd ours|zstd WORK   one pass over all frames

#include <atomic>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "bench-support/data_set.hpp"
#include "bench-support/files.hpp"
#include "bench-support/measure.hpp"
#include "kdist-core/update/chunk_fetch.hpp"
#include "kdist-core/update/updater.hpp"

namespace {

namespace fs = std::filesystem;
namespace crypto = kdist_core::crypto;

// The work of one pass: the frames to read, in order of first use, and the total size they must
// decompress to, which ours checks afterwards.
struct Frames {
  std::vector<kdist_core::Digest> hashes;
  std::uint64_t plain_bytes = 0;
};

// Every distinct chunk of the data set once.
Frames frames(const bench::DataSet& set) {
  Frames f;
  std::set<kdist_core::Digest> seen;
  for (const auto& file : set.files) {
    for (std::size_t i = 0; i < file.chunks.size(); ++i) {
      // insert gives false for a hash already seen, so a chunk shared between files or repeated
      // within one counts once in both fields.
      if (!seen.insert(file.chunks[i]).second) continue;
      f.hashes.push_back(file.chunks[i]);
      // The last chunk of a file holds only the rest. With 4 MiB chunks and a 10 MiB file, chunk 2
      // has min(4, 10 - 8) = 2 MiB. The subtraction is unsigned, so i * chunk_bytes must not
      // exceed the file size.
      f.plain_bytes += std::min<std::uint64_t>(bench::chunk_bytes, file.size - i * bench::chunk_bytes);
    }
  }
  return f;
}

// The name comes from the hash alone, so make and both measured sides reach the same file without
// sharing a list.
fs::path frame_path(const fs::path& work, const kdist_core::Digest& hash) {
  return work / "frames" / (crypto::hash_text(hash) + ".zst");
}

int make(const fs::path& work) {
  const auto set = bench::load(work);
  const auto all = frames(set).hashes;
  // Frames of an earlier run would otherwise be added to the size summed below. write_file creates
  // the folder again.
  fs::remove_all(work / "frames");
  std::atomic<std::size_t> next{0};
  {
    // A jthread joins when destroyed, so leaving this block waits for the workers. What they use
    // by reference must be declared before this vector.
    std::vector<std::jthread> workers;
    workers.reserve(kdist_core::update::default_parallelism());
    for (unsigned t = 0; t < kdist_core::update::default_parallelism(); ++t) {
      workers.emplace_back([&] {
        // fetch_add hands each index to exactly one worker, and the hashes are distinct, so no two
        // workers write the same path.
        for (std::size_t i; (i = next.fetch_add(1)) < all.size();) {
          const auto& h = all[i];
          auto stored = bench::read_file(bench::store_dir(work) / crypto::hash_text(h));
          auto frame = crypto::decrypt(crypto::content_key(set.chunk_kek, h), h, stored);
          // die in a worker ends the whole process, not just its thread.
          if (!frame) bench::die("decrypt: " + frame.error().message());
          bench::write_file(frame_path(work, h), *frame);
        }
      });
    }
  }
  std::uint64_t bytes = 0;
  for (const auto& e : fs::directory_iterator(work / "frames")) bytes += e.file_size();
  fmt::print("zstd: {} frames, {:.0f} MiB compressed\n", all.size(), static_cast<double>(bytes) / (1 << 20));
  return 0;
}

double ours(const fs::path& work, const Frames& f) {
  std::uint64_t plain = 0;
  // Kept outside the loop so that its memory is reused; it grows only when a frame is larger than
  // those before.
  std::vector<std::uint8_t> frame;
  const auto t0 = bench::Clock::now();
  for (const auto& h : f.hashes) {
    bench::read_file(frame_path(work, h), frame);
    auto out = kdist_core::update::decompress_chunk(frame);
    if (!out) bench::die("decompress: " + out.error().message());
    plain += out->size();
  }
  const double secs = bench::seconds_since(t0);
  // Compared after the clock has stopped. It checks the amount of data, not its content.
  if (plain != f.plain_bytes) bench::die(fmt::format("{} bytes decompressed, {} expected", plain, f.plain_bytes));
  return secs;
}

double theirs(const fs::path& work, const Frames& f) {
  // One process takes all frames, so its start-up is part of the time but is paid once. With -c
  // the output goes to standard output, which run_tool sends to /dev/null.
  std::vector<std::string> args = {"zstd", "-d", "-q", "-c"};
  for (const auto& h : f.hashes) args.push_back(frame_path(work, h).string());
  const auto t0 = bench::Clock::now();
  bench::run_tool(args);
  return bench::seconds_since(t0);
}

}  // namespace

int main(int argc, char** argv) try {
  // A wrong number of arguments leaves step empty, which leads to the usage message before argv[2]
  // is read.
  const std::string step = argc == 3 ? argv[1] : "";
  if (step == "make") return make(argv[2]);
  if (step != "ours" && step != "zstd") bench::die("usage: bench-zstd make|ours|zstd WORK");
  const fs::path work = argv[2];
  // Loading happens before either side starts its clock. Both sides read the frames that make
  // wrote, so make has to run first.
  const auto f = frames(bench::load(work));
  bench::report("zstd", step, step == "ours" ? ours(work, f) : theirs(work, f));
  return 0;
} catch (const std::exception& e) {
  std::fprintf(stderr, "bench-zstd: %s\n", e.what());
  return 1;
}
