// bench-install: the data set of the distribution benchmarks, the loopback
// CDN serving it, and a fresh install from that CDN through Updater::update
// next to aria2c -x16 -j16 fetching the same chunk objects, then b3sum over
// them (both times reported). Each step is one process, so that bench/run
// can take each side's peak memory on its own.
//
//   bench-install make WORK [--size MiB=2048] [--shape game]
//                                              publish a tree of random and
//                                              compressible files into WORK
//   bench-install serve WORK                   serve WORK/store (and the deltas
//                                              of publish-update) until SIGTERM
//   bench-install install WORK                 one fresh install (ours)
//   bench-install fetch WORK                   one aria2c fetch, sync of what it
//                                              fetched, and b3sum (theirs)
//   bench-install launcher WORK                one fresh install through the
//                                              whole launcher (orvane-invoke)
//   bench-install publish-update WORK          publish bench-patch's new versions
//                                              as the next version, with its
//                                              deltas as the patch manifest
//   bench-install update WORK                  one update of a copy of the
//                                              installed tree to that version
//                                              through the CDN (ours)

#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <fmt/format.h>

#include "bench-support/data_set.hpp"
#include "bench-support/files.hpp"
#include "bench-support/measure.hpp"
#include "file_trace.hpp"
#include "kdist-core/cdn/client.hpp"
#include "kdist-core/update/updater.hpp"
#include "logging/stack.hpp"
#include "phase_clock.hpp"
#include "runtime/heap.hpp"
#include "runtime/runtime.hpp"
#include "test-support/build_paths.hpp"
#include "test-support/conversation.hpp"
#include "test-support/fake_cdn.hpp"
#include "test-support/fake_service.hpp"
#include "test-support/folder_cdn.hpp"
#include "test-support/publisher.hpp"
#include "test-support/seal.hpp"
#include "test-support/temp_env.hpp"

namespace fs = std::filesystem;
using namespace kdist_core;
using Bytes = std::vector<std::uint8_t>;

namespace {

// A game-like mix per 2 GiB: 8 packs of 128 MiB, 32 files of 16 MiB, 256 of
// 1 MiB and 1024 of 256 KiB, most sizes a little off the chunk grid; or, in
// the game shape, a few large packs beside a quarter of that mix.
std::vector<std::uint64_t> file_sizes(std::uint64_t total, bool game) {
  std::vector<std::uint64_t> sizes;
  if (game) {
    // A game's shape: about three quarters in a few packs of 1 to 4 GiB
    // (sizes 1, 2, 3, 4 GiB in turn, the last one what is left), the rest
    // the usual mix.
    constexpr std::uint64_t gib = std::uint64_t{1} << 30;
    std::uint64_t budget = total / 4 * 3;
    for (std::uint64_t k = 0; budget > 0 && (budget >= gib || sizes.empty()); ++k) {
      const std::uint64_t pack = std::min(gib * (k % 4 + 1), budget);
      sizes.push_back(pack - 3 - k * 1000);
      budget -= pack;
      total -= pack;
    }
  }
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

fs::path deltas_dir(const fs::path& work) { return work / "deltas"; }
fs::path next_dir(const fs::path& work) { return work / "next"; }
fs::path patch_list(const fs::path& work) { return next_dir(work) / "patches.txt"; }

crypto::Key patch_kek() {
  crypto::Key k{};
  for (std::size_t i = 0; i < k.size(); ++i) k[i] = static_cast<std::uint8_t>(i * 11 + 5);
  return k;
}

crypto::Key depot_kek() {
  crypto::Key k{};
  for (std::size_t i = 0; i < k.size(); ++i) k[i] = static_cast<std::uint8_t>(i * 7 + 3);
  return k;
}

manifest::DepotManifest depot_manifest(const bench::DataSet& set) {
  manifest::DepotManifest m;
  m.chunk_size = bench::chunk_bytes;
  for (const auto& f : set.files) {
    manifest::FileEntry e;
    e.path = f.path;
    e.size = f.size;
    e.root_hash = Multihash(f.root);
    for (const auto& c : f.chunks) e.chunks.emplace_back(c);
    m.files.push_back(std::move(e));
  }
  return m;
}

int make(const fs::path& work, std::uint64_t mib, bool game) {
  fs::remove_all(work / "store");
  const auto sizes = file_sizes(mib << 20, game);
  bench::DataSet set;
  // Derived from the depot's key as a publisher's is, so the launcher can
  // install the same objects from a version manifest (the launcher step).
  set.chunk_kek = crypto::chunk_kek(depot_kek());
  set.files.resize(sizes.size());
  std::atomic<std::size_t> next{0};
  {
    std::vector<std::jthread> workers;
    workers.reserve(update::default_parallelism());
    for (unsigned t = 0; t < update::default_parallelism(); ++t) {
      workers.emplace_back([&] {
        Bytes plain;
        for (std::size_t i; (i = next.fetch_add(1)) < sizes.size();) {
          auto& f = set.files[i];
          f.path = fmt::format("data/{:02}/file{:05}.bin", i % 16, i);
          f.size = sizes[i];
          Blake3 root;
          for (std::uint64_t off = 0, c = 0; off < f.size; off += bench::chunk_bytes, ++c) {
            plain.resize(std::min<std::uint64_t>(bench::chunk_bytes, f.size - off));
            chunk_content(i, c, i % 2 == 1, plain);
            root.update(plain);
            auto stored = test_support::make_chunk(set.chunk_kek, plain);
            bench::write_file(
                bench::store_dir(work) / crypto::hash_text(stored.hash),
                std::span(reinterpret_cast<const std::uint8_t*>(stored.stored.data()), stored.stored.size()));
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
  fmt::print("data set: {} files, {:.0f} MiB, half of them compressible; {:.0f} MiB stored", set.files.size(),
             static_cast<double>(set.bytes()) / (1 << 20), static_cast<double>(stored) / (1 << 20));
  if (game) {
    fmt::print("; largest {:.0f} MiB", static_cast<double>(*std::max_element(sizes.begin(), sizes.end())) / (1 << 20));
  }
  fmt::print("\n");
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
    fake.put_chunk(bench::depot_name, name, std::string(object.begin(), object.end()));
    urls += fake.base_url() + test_support::FakeCdn::chunk_path(bench::depot_name, name) + "\n";
  }
  if (fs::exists(deltas_dir(work))) {
    for (const auto& e : fs::directory_iterator(deltas_dir(work))) {
      const Bytes object = bench::read_file(e.path());
      fake.put_delta(bench::depot_name, e.path().filename().string(), std::string(object.begin(), object.end()));
    }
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

  update::DepotWork depot{bench::depot_name, depot_manifest(set), set.chunk_kek, std::nullopt, {}};

  const fs::path dir = bench::installed_dir(work);
  fs::remove_all(dir);
  bench::settle_disk();
  runtime::Runtime rt{4};
  auto made = cdn::CdnClient::create(rt, base, bench::chunk_bytes, std::string(cdn::kUserAgent));
  if (!made) bench::die("client: " + made.error().message());
  auto client = std::make_shared<const cdn::CdnClient>(std::move(*made));
  auto trace = std::make_shared<bench::FileTrace>();
  auto updater = std::getenv("BENCH_TRACE") ? update::Updater(dir, Platform::Linux).with_progress(trace)
                                            : update::Updater(dir, Platform::Linux);
  // The requests under way, once a second: how much of the link is used.
  std::string in_flight;
  std::atomic<bool> done{false};
  std::jthread watch([&] {
    while (!done) {
      std::this_thread::sleep_for(std::chrono::seconds(1));
      in_flight += fmt::format(" {}", client->requests_in_flight());
    }
  });
  const auto t0 = bench::Clock::now();
  auto result = rt.block_on(updater.update({depot}, client));
  const double secs = bench::seconds_since(t0);
  done = true;
  watch.join();
  if (!result) bench::die("install failed: " + result.error().message());
  bench::report("install", "ours", secs);
  if (std::getenv("BENCH_TRACE")) trace->print();
  // Where the adaptive limit ended: how far the requests in flight grew.
  fmt::print("limit {} permits, {} successes since the last throttle; in flight each second:{}\n",
             client->concurrency().current(), client->concurrency().successes(), in_flight);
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
  // Then on disk, as an install must be before it is named done: sync of
  // exactly the files fetched and their folder (an fsync of each).
  std::vector<std::string> sync = {"sync"};
  sync.insert(sync.end(), b3sum.begin() + 2, b3sum.end());
  sync.push_back(out.string());
  const auto t1 = bench::Clock::now();
  bench::run_tool(sync);
  const double synced = bench::seconds_since(t1);
  const auto t2 = bench::Clock::now();
  bench::run_tool(b3sum);
  const double hashed = bench::seconds_since(t2);
  fs::remove_all(out);
  bench::report("install", "aria2c", fetched);
  bench::report("install", "aria2c+sync", fetched + synced);
  bench::report("install", "aria2c+b3sum", fetched + hashed);
  return 0;
}

// The new version of every file (bench-patch make) as the next version:
// its data set in next/, and each rsync delta compressed and sealed under
// the patch KEK in deltas/, listed in next/patches.txt as
// "PATH FROM TO DELTA DELTA_SIZE STORED_SIZE".
int publish_update(const fs::path& work) {
  const auto old = bench::load(work);
  bench::DataSet next;
  next.chunk_kek = old.chunk_kek;
  next.files.resize(old.files.size());
  std::vector<std::string> lines(old.files.size());
  fs::remove_all(deltas_dir(work));
  fs::create_directories(deltas_dir(work));
  fs::create_directories(next_dir(work));
  std::atomic<std::size_t> cursor{0};
  {
    std::vector<std::jthread> workers;
    workers.reserve(update::default_parallelism());
    for (unsigned t = 0; t < update::default_parallelism(); ++t) {
      workers.emplace_back([&] {
        for (std::size_t i; (i = cursor.fetch_add(1)) < old.files.size();) {
          const auto& was = old.files[i];
          auto& f = next.files[i];
          f.path = was.path;
          const fs::path target = work / "patch" / "target" / was.path;
          std::FILE* in = std::fopen(target.c_str(), "rb");
          if (!in) bench::die("open " + target.string() + " (run bench-patch make first)");
          Blake3 root;
          Bytes chunk(bench::chunk_bytes);
          for (std::size_t n; (n = std::fread(chunk.data(), 1, chunk.size(), in)) > 0;) {
            const std::span<const std::uint8_t> piece(chunk.data(), n);
            root.update(piece);
            f.chunks.push_back(blake3(piece));
            f.size += n;
          }
          std::fclose(in);
          f.root = root.finalize();
          const Bytes delta = bench::read_file(work / "patch" / "delta" / was.path);
          const Digest h = blake3(delta);
          const Bytes stored = test_support::seal(crypto::content_key(patch_kek(), h), h, test_support::zstd(delta));
          bench::write_file(deltas_dir(work) / crypto::hash_text(h), stored);
          lines[i] = fmt::format("{} {} {} {} {} {}\n", was.path, crypto::hash_text(was.root),
                                 crypto::hash_text(f.root), crypto::hash_text(h), delta.size(), stored.size());
        }
      });
    }
  }
  bench::save(next_dir(work), next);
  std::string text;
  for (const auto& l : lines) text += l;
  write_text(patch_list(work), text);
  return 0;
}

manifest::PatchManifest load_patches(const fs::path& work) {
  manifest::PatchManifest pm;
  std::ifstream in(patch_list(work));
  std::string path, from, to, delta;
  std::uint64_t delta_size = 0, stored_size = 0;
  auto digest = [](const std::string& text) {
    auto d = crypto::parse_hash(text);
    if (!d) bench::die("patches.txt: bad hash " + text);
    return Multihash(*d);
  };
  while (in >> path >> from >> to >> delta >> delta_size >> stored_size) {
    manifest::PatchEntry e;
    e.path = path;
    e.from_hash = digest(from);
    e.to_hash = digest(to);
    e.delta_hash = digest(delta);
    e.delta_size = delta_size;
    e.stored_size = stored_size;
    pm.patches.push_back(std::move(e));
  }
  if (pm.patches.empty()) bench::die("no patches (run publish-update first)");
  return pm;
}

// The launcher's update of the tree to the next version: verification of
// every file, then its patch fetched from the CDN and applied, all files at
// once as the updater runs them, and the installed state written. A fresh
// copy of the installed tree each time, made before the clock starts. After
// the result, where the time went (phase_clock.hpp).
int update_tree(const fs::path& work) {
  const auto next = bench::load(next_dir(work));
  std::string base;
  std::ifstream(bench::cdn_url_file(work)) >> base;
  if (base.empty()) bench::die("the CDN is not serving (run serve first)");
  update::DepotWork depot{bench::depot_name, depot_manifest(next), next.chunk_kek, load_patches(work), patch_kek()};

  const fs::path dir = work / "update-tree";
  // On a shared machine a copy now and then fails for a moment (a full
  // disk, writeback errors); it is not what is measured, so it is retried.
  for (int attempt = 1;; ++attempt) {
    fs::remove_all(dir);
    std::error_code ec;
    fs::copy(bench::installed_dir(work), dir, fs::copy_options::recursive, ec);
    if (!ec) break;
    if (attempt == 3) bench::die("copying the installed tree: " + ec.message());
    bench::settle_disk();
  }
  std::vector<fs::path> inputs;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    if (e.is_regular_file()) inputs.push_back(e.path());
  }
  bench::start_from_cached(inputs);
  runtime::Runtime rt{4};
  auto made = cdn::CdnClient::create(rt, base, bench::chunk_bytes, std::string(cdn::kUserAgent));
  if (!made) bench::die("client: " + made.error().message());
  auto client = std::make_shared<const cdn::CdnClient>(std::move(*made));
  auto clock = std::make_shared<bench::PhaseClock>(std::max(1u, update::default_parallelism() / 4));
  auto updater = update::Updater(dir, Platform::Linux).with_progress(clock);
  const auto t0 = bench::Clock::now();
  clock->start();
  auto result = rt.block_on(updater.update_and_record({depot}, client, "next", "bench", "main"));
  clock->recorded();
  const double secs = bench::seconds_since(t0);
  if (!result) bench::die("update failed: " + result.error().message());
  fs::remove_all(dir);
  bench::report("update", "ours", secs);
  clock->print();
  return 0;
}

// An output line's kind: the event's name and its payload's tag, or the
// answer's id.
std::string event_kind(const std::string& line) {
  const auto event = line.find(R"("event":")");
  if (event == std::string::npos) return line.substr(0, std::min<std::size_t>(line.find(','), 12));
  const auto name_end = line.find('"', event + 9);
  std::string kind = line.substr(event + 9, name_end - event - 9);
  const auto payload = line.find(R"("payload":{")");
  if (payload != std::string::npos) {
    const auto tag_end = line.find_first_of(",}", payload + 11);
    kind += " " + line.substr(payload + 11, tag_end - payload - 11);
  }
  return kind;
}

// A fresh install of the data set through the whole launcher: orvane-invoke
// signed in, a loopback service announcing the version (its depot manifest
// sealed into WORK/manifests-root, for the CDN's server to serve under
// /manifests/), the chunks from the CDN named in WORK/launcher-cdn-url, and
// the page's install_updates from the command to its answer. Prints when
// each kind of event was first and last seen: where the time went.
int launcher(const fs::path& work) {
  const auto set = bench::load(work);
  std::string base;
  std::ifstream(work / "launcher-cdn-url") >> base;
  if (base.empty()) bench::die("no launcher-cdn-url in the work folder");
  test_support::Depot depot;
  depot.id = bench::depot_name;
  depot.kek = depot_kek();
  depot.manifest = depot_manifest(set);
  if (crypto::chunk_kek(depot.kek) != set.chunk_kek) bench::die("the data set was made before the launcher step");
  test_support::FolderCdn manifests(work / "manifests-root", base);
  const auto entry = depot.publish(manifests);

  test_support::TempEnv env;
  test_support::FakeService svc;
  env.set("ORVANE_CREDENTIAL_STORE", "file");
  env.set("TOLMEK__API__BASE_URL", svc.base_url());
  env.set("ORVANE_LOG", "warn");
  svc.reply_graphql("RegisterLauncherSession", R"({"data":{"identity":{"registerLauncherSession":true}}})");
  test_support::serve_version_manifest(svc, test_support::version_manifest("bench", "main", "1.0.0", {entry}, base));
  bench::settle_disk();
  test_support::Conversation invoke({test_support::program_path("orvane-invoke"), "--session", "bench"});
  const auto t0 = bench::Clock::now();
  invoke.send(R"({"id":1,"cmd":"install_updates","args":{"gameId":"bench","displayName":"Bench"}})");
  std::vector<std::tuple<std::string, double, double>> seen;
  const auto answer = invoke.wait_for([&](const std::string& l) {
    const double at = bench::seconds_since(t0);
    const auto kind = event_kind(l);
    auto it = std::ranges::find_if(seen, [&](const auto& k) { return std::get<0>(k) == kind; });
    if (it == seen.end()) {
      seen.emplace_back(kind, at, at);
    } else {
      std::get<2>(*it) = at;
    }
    return l.starts_with(R"({"id":1,)");
  });
  const double secs = bench::seconds_since(t0);
  for (const auto& [kind, first, last] : seen) fmt::print("event {} first {:.3f} s last {:.3f} s\n", kind, first, last);
  const auto end = invoke.finish();
  if (!answer || answer->find(R"("ok":)") == std::string::npos || end.exit_code != 0)
    bench::die("the launcher's install failed: " + answer.value_or("(no answer)") + "\n" + end.err);
  bench::report("install", "launcher", secs);
  return 0;
}

[[noreturn]] void usage() {
  bench::die(
      "usage: bench-install make|serve|install|fetch|launcher|publish-update|update WORK [--size MiB] [--shape game]");
}

}  // namespace

int main(int argc, char** argv) try {
  runtime::share_heap_arenas();  // as the launcher runs
  // BENCH_LOG=debug (any log filter) shows what the client did in a run, on
  // standard error, beside the run's figures.
  std::optional<logging::Stack> log_stack;
  if (const char* filter = std::getenv("BENCH_LOG"); filter && *filter) {
    if (auto parsed = logging::Filter::parse(filter)) {
      logging::StackConfig config;
      config.filter = *parsed;
      config.stdout_writer = [](std::string_view line) { std::fwrite(line.data(), 1, line.size(), stderr); };
      log_stack.emplace(logging::install(std::move(config)));
    }
  }
  if (argc < 3) usage();
  const std::string step = argv[1];
  const fs::path work = argv[2];
  std::uint64_t mib = 2048;
  bool game = false;
  for (int i = 3; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--size" && i + 1 < argc) {
      mib = std::strtoull(argv[++i], nullptr, 10);
    } else if (a == "--shape" && i + 1 < argc && std::string(argv[i + 1]) == "game") {
      game = true;
      ++i;
    } else {
      usage();
    }
  }
  if (step == "make") return make(work, std::max<std::uint64_t>(mib, 1), game);
  if (step == "serve") return serve(work);
  if (step == "install") return install(work);
  if (step == "fetch") return fetch(work);
  if (step == "launcher") return launcher(work);
  if (step == "publish-update") return publish_update(work);
  if (step == "update") return update_tree(work);
  usage();
} catch (const std::exception& e) {
  std::fprintf(stderr, "bench-install: %s\n", e.what());
  return 1;
}
