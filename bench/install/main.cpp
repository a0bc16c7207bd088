// bench-install: the data set of the distribution benchmarks, the loopback
// CDN serving it, and a fresh install from that CDN through Updater::update
// next to aria2c -x16 -j16 fetching the same chunk objects, then b3sum over
// them (both times reported). Each step is one process, so that bench/run
// can take each side's peak memory on its own.
//
//   bench-install make WORK [--size MiB=2048]  publish a tree of random and
//                                              compressible files into WORK
//   bench-install serve WORK                   serve WORK/store until SIGTERM
//   bench-install install WORK                 one fresh install (ours)
//   bench-install fetch WORK                   one aria2c fetch and b3sum (theirs)

#include <signal.h>

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench-support/data_set.hpp"
#include "bench-support/files.hpp"
#include "bench-support/measure.hpp"
#include "kdist-core/cdn/client.hpp"
#include "kdist-core/update/updater.hpp"
#include "runtime/heap.hpp"
#include "runtime/runtime.hpp"
#include "test-support/fake_cdn.hpp"
#include "test-support/seal.hpp"

namespace fs = std::filesystem;
using namespace kdist_core;
using Bytes = std::vector<std::uint8_t>;

namespace {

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

std::uint64_t splitmix(std::uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

struct XorShift {
  std::uint64_t s;
  std::uint64_t next() {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    return s;
  }
};

// 4096 words of 2 to 9 letters.
const std::vector<std::string>& vocabulary() {
  static const std::vector<std::string> words = [] {
    std::vector<std::string> w;
    XorShift g{0x5EED};
    for (int i = 0; i < 4096; ++i) {
      std::string s(2 + g.next() % 8, 'a');
      for (auto& c : s) c = static_cast<char>('a' + g.next() % 26);
      w.push_back(std::move(s));
    }
    return w;
  }();
  return words;
}

// Chunk `index` of file `file`: random bytes, or for a compressible file
// text-like words, which zstd shrinks to less than half.
void chunk_content(std::size_t file, std::uint64_t index, bool compressible, Bytes& out) {
  XorShift g{splitmix(file * 0x100000001ull + index) | 1};
  if (!compressible) {
    std::size_t k = 0;
    for (; k + 8 <= out.size(); k += 8) {
      const std::uint64_t v = g.next();
      std::memcpy(out.data() + k, &v, 8);
    }
    for (; k < out.size(); ++k) out[k] = static_cast<std::uint8_t>(g.next());
    return;
  }
  const auto& words = vocabulary();
  for (std::size_t k = 0; k < out.size();) {
    const std::uint64_t v = g.next();
    const std::string& w = words[v % words.size()];
    const std::size_t n = std::min(w.size(), out.size() - k);
    std::memcpy(out.data() + k, w.data(), n);
    k += n;
    if (k < out.size()) out[k++] = (v >> 32) % 16 == 0 ? '\n' : ' ';
  }
}

int make(const fs::path& work, std::uint64_t mib) {
  fs::remove_all(work / "store");
  const auto sizes = file_sizes(mib << 20);
  bench::DataSet set;
  for (std::size_t i = 0; i < set.chunk_kek.size(); ++i) set.chunk_kek[i] = static_cast<std::uint8_t>(i * 7 + 3);
  set.files.resize(sizes.size());
  std::atomic<std::size_t> next{0};
  {
    std::vector<std::jthread> workers;
    for (unsigned t = 0; t < update::default_parallelism(); ++t) {
      workers.emplace_back([&] {
        Bytes plain;
        for (std::size_t i; (i = next.fetch_add(1)) < sizes.size();) {
          auto& f = set.files[i];
          f.path = fmt::format("data/{:02}/file{:05}.bin", i % 16, i);
          f.size = sizes[i];
          Blake3 root;
          for (std::uint64_t off = 0, c = 0; off < f.size; off += bench::kChunkSize, ++c) {
            plain.resize(std::min<std::uint64_t>(bench::kChunkSize, f.size - off));
            chunk_content(i, c, i % 2 == 1, plain);
            root.update(plain);
            auto stored = test_support::make_chunk(set.chunk_kek, plain);
            bench::write_file(bench::store_dir(work) / crypto::hash_text(stored.hash),
                              std::span(reinterpret_cast<const std::uint8_t*>(stored.stored.data()),
                                        stored.stored.size()));
            f.chunks.push_back(stored.hash);
          }
          f.root = root.finalize();
        }
      });
    }
  }
  bench::save(work, set);
  std::uint64_t stored = 0;
  for (const auto& e : fs::directory_iterator(bench::store_dir(work))) stored += e.file_size();
  fmt::print("data set: {} files, {:.0f} MiB, half of them compressible; {:.0f} MiB stored\n", set.files.size(),
             static_cast<double>(set.bytes()) / (1 << 20), static_cast<double>(stored) / (1 << 20));
  return 0;
}

// Atomic, so that a reader never sees half a line.
void write_text(const fs::path& p, const std::string& text) {
  const fs::path tmp = p.string() + ".tmp";
  std::ofstream(tmp) << text;
  fs::rename(tmp, p);
}

int serve(const fs::path& work) {
  // Blocked before the server's threads start, so only sigwait takes them.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);

  test_support::FakeCdn fake(test_support::FakeCdn::Options{.threads = 96});
  std::string urls;
  for (const auto& e : fs::directory_iterator(bench::store_dir(work))) {
    const std::string name = e.path().filename().string();
    const Bytes object = bench::read_file(e.path());
    fake.put_chunk(bench::kDepot, name, std::string(object.begin(), object.end()));
    urls += fake.base_url() + test_support::FakeCdn::chunk_path(bench::kDepot, name) + "\n";
  }
  write_text(bench::url_list(work), urls);
  write_text(bench::cdn_url_file(work), fake.base_url());
  int sig = 0;
  sigwait(&stop, &sig);
  return 0;
}

int install(const fs::path& work) {
  const auto set = bench::load(work);
  std::string base;
  std::ifstream(bench::cdn_url_file(work)) >> base;
  if (base.empty()) bench::die("the CDN is not serving (run serve first)");

  update::DepotWork depot{bench::kDepot, {}, set.chunk_kek, std::nullopt, {}};
  depot.manifest.chunk_size = bench::kChunkSize;
  for (const auto& f : set.files) {
    manifest::FileEntry e;
    e.path = f.path;
    e.size = f.size;
    e.root_hash = Multihash(f.root);
    for (const auto& c : f.chunks) e.chunks.emplace_back(c);
    depot.manifest.files.push_back(std::move(e));
  }

  const fs::path dir = bench::installed_dir(work);
  fs::remove_all(dir);
  bench::settle_disk();
  runtime::Runtime rt{4};
  auto made = cdn::CdnClient::create(rt, base, bench::kChunkSize, std::string(cdn::kUserAgent));
  if (!made) bench::die("client: " + made.error().message());
  auto client = std::make_shared<const cdn::CdnClient>(std::move(*made));
  auto updater = update::Updater(dir, Platform::Linux);
  const auto t0 = bench::Clock::now();
  auto result = rt.block_on(updater.update({depot}, client));
  const double secs = bench::seconds_since(t0);
  if (!result) bench::die("install failed: " + result.error().message());
  bench::report("install", "ours", secs);
  return 0;
}

int fetch(const fs::path& work) {
  const fs::path out = work / "fetched";
  std::vector<std::string> b3sum = {"b3sum", "--no-names"};
  {
    std::ifstream list(bench::url_list(work));
    for (std::string url; std::getline(list, url);) b3sum.push_back((out / fs::path(url).filename()).string());
  }
  if (b3sum.size() == 2) bench::die("no URL list (run serve first)");
  fs::remove_all(out);
  fs::create_directories(out);
  bench::settle_disk();
  const auto t0 = bench::Clock::now();
  bench::fetch_with_aria2(bench::url_list(work).string(), out.string());
  const double fetched = bench::seconds_since(t0);
  bench::run_tool(b3sum);
  const double hashed = bench::seconds_since(t0);
  fs::remove_all(out);
  bench::report("install", "aria2c", fetched);
  bench::report("install", "aria2c+b3sum", hashed);
  return 0;
}

[[noreturn]] void usage() {
  bench::die("usage: bench-install make|serve|install|fetch WORK [--size MiB]");
}

}  // namespace

int main(int argc, char** argv) {
  runtime::share_heap_arenas();  // as the launcher runs
  if (argc < 3) usage();
  const std::string step = argv[1];
  const fs::path work = argv[2];
  std::uint64_t mib = 2048;
  for (int i = 3; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--size" && i + 1 < argc) {
      mib = std::strtoull(argv[++i], nullptr, 10);
    } else {
      usage();
    }
  }
  if (step == "make") return make(work, std::max<std::uint64_t>(mib, 1));
  if (step == "serve") return serve(work);
  if (step == "install") return install(work);
  if (step == "fetch") return fetch(work);
  usage();
}
