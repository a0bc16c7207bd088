// bench-install: a fresh install of GiB of content from the loopback CDN
// through Updater::update, reporting the process's peak resident memory.
//
// Usage: bench-install [MiB=4096] [file MiB=256] [dir]
//
// Each 4 MiB chunk is a random 64 KiB block repeated, unique per chunk, so
// the CDN's store stays small (about 64 KiB per chunk) and the peak is the
// installer's own: download buffers, plaintext chunks waiting for their
// turn in their file's hash, verification and the blocking pool.

#include <sys/resource.h>

#include <fmt/format.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <random>
#include <thread>

#include "install_fixture.hpp"
#include "kdist-core/cdn/client.hpp"
#include "kdist-core/update/updater.hpp"
#include "runtime/runtime.hpp"
#include "test-support/fake_cdn.hpp"

namespace fs = std::filesystem;
using namespace kdist_core;
using Bytes = std::vector<std::uint8_t>;

namespace {

constexpr std::uint32_t kChunk = 4 << 20;

double max_rss_mib() {
  rusage ru{};
  ::getrusage(RUSAGE_SELF, &ru);
  return static_cast<double>(ru.ru_maxrss) / 1024.0;  // KiB on Linux
}

// Publishes one file chunk by chunk, so generation never holds a whole file.
void add_file(test_support::FakeCdn& fake, install_fixture::Depot& depot, std::string path, std::uint64_t size,
              std::uint32_t seed) {
  manifest::FileEntry f;
  f.path = std::move(path);
  f.size = size;
  Blake3 root;
  std::mt19937 gen(seed);
  Bytes chunk;
  Bytes block(65'536);
  for (std::uint64_t off = 0; off < size; off += kChunk) {
    for (auto& b : block) b = static_cast<std::uint8_t>(gen());
    chunk.assign(static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, size - off)), 0);
    for (std::size_t p = 0; p < chunk.size(); p += block.size()) {
      std::copy_n(block.begin(), std::min(block.size(), chunk.size() - p), chunk.begin() + static_cast<std::ptrdiff_t>(p));
    }
    root.update(chunk);
    auto c = cdn_fixture::make_chunk(depot.kek, chunk);
    fake.put_chunk(depot.id, crypto::hash_text(c.hash), std::move(c.stored));
    f.chunks.emplace_back(c.hash);
  }
  f.root_hash = crypto::Multihash(root.finalize());
  depot.manifest.files.push_back(std::move(f));
}

}  // namespace

int main(int argc, char** argv) {
  const std::uint64_t total_mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 4096;
  const std::uint64_t file_mib = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 256;
  const fs::path dir = argc > 3 ? fs::path(argv[3]) : fs::temp_directory_path() / "bench-install";
  std::error_code ec;
  fs::remove_all(dir, ec);

  test_support::FakeCdn fake(test_support::FakeCdn::Options{.threads = 96});
  auto depot = install_fixture::make_depot("bench", kChunk, 7);
  const std::uint64_t files = std::max<std::uint64_t>(1, total_mib / file_mib);
  const auto t_gen = std::chrono::steady_clock::now();
  for (std::uint64_t i = 0; i < files; ++i) {
    add_file(fake, depot, fmt::format("data/file{:03}.pak", i), file_mib << 20, static_cast<std::uint32_t>(i + 1));
  }
  const double gen_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t_gen).count();
  const double rss_before = max_rss_mib();

  runtime::Runtime rt{4};
  auto made = cdn::CdnClient::create(rt, fake.base_url(), kChunk, std::string(cdn::kUserAgent));
  if (!made) {
    fmt::print(stderr, "client: {}\n", made.error().message());
    return 1;
  }
  auto client = std::make_shared<const cdn::CdnClient>(std::move(*made));
  auto updater = update::Updater(dir, Platform::Linux);
  const auto t0 = std::chrono::steady_clock::now();
  auto result = rt.block_on(updater.update({depot.work()}, client));
  const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  if (!result) {
    fmt::print(stderr, "install failed: {}\n", result.error().message());
    return 1;
  }
  const double mib = static_cast<double>(files * file_mib);
  fmt::print("installed {} MiB in {} files of {} MiB ({} chunks of 4 MiB)\n", files * file_mib, files, file_mib,
             files * file_mib / 4);
  fmt::print("generation {:.1f} s; install {:.1f} s, {:.0f} MiB/s\n", gen_s, secs, mib / secs);
  fmt::print("max RSS before install {:.0f} MiB; peak max RSS {:.0f} MiB\n", rss_before, max_rss_mib());
  fs::remove_all(dir, ec);
  return 0;
}
