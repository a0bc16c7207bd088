// bench-cdn: the whole chunk pipeline (download, decrypt, decompress, hash,
// write into part files) over GiB of 4 MiB chunks from the loopback CDN, next
// to aria2c -x16 -j16 merely fetching the same objects.
//
// Usage: bench-cdn [MiB=2048] [rounds=3] [files=16]

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <random>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "bench-support/measure.hpp"
#include "kdist-core/cdn/client.hpp"
#include "kdist-core/update/chunk_fetch.hpp"
#include "kdist-core/update/updater.hpp"
#include "runtime/runtime.hpp"
#include "runtime/semaphore.hpp"
#include "test-support/fake_cdn.hpp"
#include "test-support/seal.hpp"

namespace fs = std::filesystem;
using namespace kdist_core;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Every chunk made here is exactly this long, 4194304 bytes; no file has a shorter last chunk.
constexpr std::size_t chunk_bytes = 4 << 20;

double since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Chunk hashes in file order, and the BLAKE3 hash of their plaintexts joined in that order, which
// assemble must reproduce.
struct File {
  std::vector<crypto::ContentHash> chunks;
  Digest root{};
};

// One file as the file task assembles it: up to 8 chunk tasks in flight,
// results folded in index order into the whole-file hash.
boost::asio::awaitable<bool> assemble(runtime::Runtime& rt, std::shared_ptr<const cdn::CdnClient> client, File file,
                                      fs::path part_path, crypto::Key kek, std::shared_ptr<runtime::Semaphore> io) {
  // All parameters except the runtime are taken by value, so the coroutine frame owns them across
  // suspensions; the runtime must outlive it.
  auto part = update::OpenFile::open_part(part_path);
  if (!part) co_return false;
  const std::size_t n = file.chunks.size();
  // A one-shot handover from a chunk task to fold: the semaphore starts at zero, and the task adds
  // its permit only after storing the result.
  struct Slot {
    runtime::Semaphore done{0};
    std::optional<std::expected<update::ChunkDone, DistError>> result;
  };
  // Tasks hold raw Slot pointers, so each slot has its own allocation with a fixed address. The
  // vector must live until every started task has been folded.
  std::vector<std::unique_ptr<Slot>> slots;
  slots.reserve(n);
  for (std::size_t i = 0; i < n; ++i) slots.push_back(std::make_unique<Slot>());
  Blake3 root;
  bool ok = true;
  auto start = [&](std::size_t i) {
    update::ChunkJob job;
    job.chunk_hash = file.chunks[i];
    job.chunk_kek = kek;
    job.chunk_size = chunk_bytes;
    job.index = i;
    job.part_file = *part;
    job.depot_id = "bench";
    job.cdn = client;
    job.io_permits = io;
    job.runtime = &rt;
    // The lambda captures nothing and takes its state as parameters, which are copied into the
    // coroutine frame. Captures would live in the temporary lambda object, which is gone before
    // the task finishes.
    rt.spawn([](update::ChunkJob j, Slot* slot) -> boost::asio::awaitable<void> {
      auto task = update::fetch_chunk_task(std::move(j));
      auto r = co_await std::move(task);
      slot->result.emplace(std::move(r));
      slot->done.add_permits(1);
    }(std::move(job), slots[i].get()));
  };
  auto fold = [&](std::size_t i) -> boost::asio::awaitable<void> {
    auto wait = slots[i]->done.acquire(1);
    auto permit = co_await std::move(wait);
    permit.forget();
    auto& r = *slots[i]->result;
    if (!r) {
      fmt::print(stderr, "bench-cdn: chunk {} failed: {}\n", i, r.error().message());
      // Only noted, without returning early: tasks still running would otherwise write into
      // destroyed slots.
      ok = false;
    } else {
      root.update(r->bytes);
      // Swapping with an empty vector releases the buffer at once, where clear would keep its
      // capacity until the whole file is done.
      Bytes().swap(r->bytes);
    }
  };
  for (std::size_t i = 0; i < n; ++i) {
    // Folding the oldest chunk before starting the next bounds the window: at index 8, chunk 0 is
    // folded first, leaving chunks 1 to 8 outstanding.
    if (i >= 8) {
      auto f = fold(i - 8);
      co_await std::move(f);
    }
    start(i);
  }
  // Folds what the loop above left over: with 10 chunks it folded 0 and 1, so 2 to 9 remain; with
  // 5 chunks it folded none, so all five are taken here.
  for (std::size_t i = n > 8 ? n - 8 : 0; i < n; ++i) {
    auto f = fold(i);
    co_await std::move(f);
  }
  co_return ok&& root.finalize() == file.root;
}

// Returns the seconds for one full run into an emptied folder. Clearing the folder and creating
// the client happen before the clock starts; a wrong file ends the process, so a failed run never
// yields a time.
double run_ours(runtime::Runtime& rt, const std::string& base, const std::vector<File>& files, const crypto::Key& kek,
                const fs::path& out) {
  fs::remove_all(out);
  fs::create_directories(out);
  auto c = cdn::CdnClient::create(rt, base, chunk_bytes, std::string(cdn::kUserAgent));
  if (!c) std::exit(1);
  auto client = std::make_shared<const cdn::CdnClient>(std::move(*c));
  // One semaphore is shared by all files, so its permits are counted across the whole run and not
  // per file.
  auto io = std::make_shared<runtime::Semaphore>(update::default_parallelism());
  auto t0 = std::chrono::steady_clock::now();
  struct Tally {
    std::atomic<std::size_t> good{0}, finished{0};
  };
  // Each task holds its own reference, because the last one may still be winding down when this
  // function returns.
  auto tally = std::make_shared<Tally>();
  for (std::size_t f = 0; f < files.size(); ++f) {
    rt.spawn([](runtime::Runtime& rt, std::shared_ptr<const cdn::CdnClient> client, File file, fs::path p,
                crypto::Key kek, std::shared_ptr<runtime::Semaphore> io,
                std::shared_ptr<Tally> tally) -> boost::asio::awaitable<void> {
      auto a = assemble(rt, client, std::move(file), p, kek, io);
      // The good count is raised before the finished count, so once all files are finished the
      // good count is final.
      if (co_await std::move(a)) ++tally->good;
      ++tally->finished;
    }(rt, client, files[f], out / fmt::format("file{}.kxpart", f), kek, io, tally));
  }
  while (tally->finished.load() < files.size()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // The polling loop sleeps 1 ms at a time, so the measured time can run slightly past the real
  // end.
  const double t = since(t0);
  if (tally->good.load() != files.size()) {
    fmt::print(stderr, "bench-cdn: {} of {} files came out wrong\n", files.size() - tally->good.load(), files.size());
    std::exit(1);
  }
  return t;
}

// The folder is emptied before the clock starts, so files from an earlier round cannot shorten the
// fetch.
double run_aria2(const fs::path& list, const fs::path& out) {
  fs::remove_all(out);
  fs::create_directories(out);
  auto t0 = std::chrono::steady_clock::now();
  bench::fetch_with_aria2(list.string(), out.string());
  return since(t0);
}

}  // namespace

int main(int argc, char** argv) try {
  const std::size_t mib = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 2048;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
  const std::size_t nfiles = argc > 3 ? std::strtoul(argv[3], nullptr, 10) : 16;
  // Integer division rounds down to whole chunks: 2048 gives 512, 10 gives 2, and anything below 4
  // still gives one.
  const std::size_t nchunks = std::max<std::size_t>(1, mib / 4);

  crypto::Key kek{};
  for (std::size_t i = 0; i < kek.size(); ++i) kek[i] = static_cast<std::uint8_t>(i * 3 + 1);

  // Random (incompressible) chunks, stored as the publisher stores them.
  fmt::print("bench-cdn: making {} chunks of 4 MiB...\n", nchunks);
  std::vector<test_support::Chunk> chunks(nchunks);
  {
    std::vector<std::thread> makers;
    const unsigned workers = std::max(1u, std::thread::hardware_concurrency());
    makers.reserve(workers);
    for (unsigned w = 0; w < workers; ++w) {
      makers.emplace_back([&, w] {
        Bytes plain(chunk_bytes);
        // Workers stride through the indices, so no two write the same element and no lock is
        // needed: of 8 workers, number 3 makes chunks 3, 11, 19 and so on.
        for (std::size_t i = w; i < nchunks; i += workers) {
          // Seeding from the index alone lets the root hash step regenerate the same plaintext
          // later, so plaintexts need not be kept.
          std::mt19937_64 gen(i + 1);
          auto* p = reinterpret_cast<std::uint64_t*>(plain.data());
          for (std::size_t k = 0; k < chunk_bytes / 8; ++k) p[k] = gen();
          chunks[i] = test_support::make_chunk(crypto::chunk_kek(kek), plain);
        }
      });
    }
    for (auto& t : makers) t.join();
  }
  // Root hashes come from the plaintexts again (cheap next to the rest).
  std::vector<File> files(nfiles);
  // Chunks are dealt out in turn: with 16 files, file 0 gets chunks 0, 16, 32 and so on.
  for (std::size_t i = 0; i < nchunks; ++i) files[i % nfiles].chunks.push_back(chunks[i].hash);
  for (std::size_t f = 0; f < nfiles; ++f) {
    Blake3 h;
    Bytes plain(chunk_bytes);
    for (const auto& ch : files[f].chunks) {
      // A file keeps only hashes, so the position in the chunk list is looked up to recover the
      // generator's seed.
      std::size_t i =
          std::find_if(chunks.begin(), chunks.end(), [&](auto& c) { return c.hash == ch; }) - chunks.begin();
      std::mt19937_64 gen(i + 1);
      auto* p = reinterpret_cast<std::uint64_t*>(plain.data());
      for (std::size_t k = 0; k < chunk_bytes / 8; ++k) p[k] = gen();
      h.update(plain);
    }
    files[f].root = h.finalize();
  }

  test_support::FakeCdn fake(test_support::FakeCdn::Options{.threads = 96});
  const fs::path work = fs::temp_directory_path() / fmt::format("bench-cdn-{}", ::getpid());
  fs::create_directories(work);
  const fs::path list = work / "list.txt";
  {
    std::ofstream l(list);
    for (const auto& c : chunks) {
      const std::string text = crypto::hash_text(c.hash);
      fake.put_chunk("bench", text, c.stored);
      l << fake.base_url() << test_support::FakeCdn::chunk_path("bench", text) << "\n";
    }
  }
  // Must be summed before the chunks are dropped below; both throughputs are computed from this
  // total.
  std::uint64_t stored = 0;
  for (auto& c : chunks) stored += c.stored.size();
  chunks.clear();
  chunks.shrink_to_fit();

  runtime::Runtime rt(4);
  std::vector<double> ours, aria;
  for (int r = 0; r < rounds; ++r) {
    // The derived key must be the one the chunks were made with. Running both sides in each round
    // exposes them to similar machine load.
    ours.push_back(run_ours(rt, fake.base_url(), files, crypto::chunk_kek(kek), work / "ours"));
    aria.push_back(run_aria2(list, work / "aria2"));
    fmt::print("  round {}: pipeline {:.3f} s, aria2c {:.3f} s\n", r + 1, ours.back(), aria.back());
  }
  fs::remove_all(work);
  std::sort(ours.begin(), ours.end());
  std::sort(aria.begin(), aria.end());
  const double stored_mib = static_cast<double>(stored) / (1 << 20);
  // After sorting, the middle element is the median; for an even number of rounds it is the upper
  // of the two middle ones, such as the third of four.
  const double o = ours[ours.size() / 2], a = aria[aria.size() / 2];
  fmt::print("bench-cdn: {} chunks of 4 MiB ({:.0f} MiB stored) in {} files, median of {} rounds\n", nchunks,
             stored_mib, nfiles, rounds);
  fmt::print("  chunk pipeline: {:8.1f} MiB/s ({:.3f} s; min {:.3f}, max {:.3f})\n", stored_mib / o, o, ours.front(),
             ours.back());
  fmt::print("  aria2c fetch:   {:8.1f} MiB/s ({:.3f} s; min {:.3f}, max {:.3f})\n", stored_mib / a, a, aria.front(),
             aria.back());
  // Both sides are credited with the same stored bytes, so this is the throughput ratio: 1.5 s for
  // aria2c against 2.0 s for the pipeline gives 0.75.
  fmt::print("  ratio pipeline/aria2c: {:.2f}\n", a / o);
  return 0;
} catch (const std::exception& e) {
  std::fprintf(stderr, "bench-cdn: %s\n", e.what());
  return 1;
}
