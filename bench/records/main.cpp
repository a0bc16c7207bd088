// Reads a 10 MB JSON document of records into typed structs and compares the
// throughput with Python's json module reading the same file.
//
//   bench-records [file]   (without a file, one is generated in the temp folder)

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "records/records.hpp"

namespace {

enum class Platform { Windows, Linux, Mac };

struct Depot {
  std::string id;
  std::optional<std::string> display_name;
  std::optional<std::string> category;
  std::optional<bool> default_install;
  Platform platform = Platform::Windows;
  std::uint64_t install_size_bytes = 0;
};

struct Game {
  std::string id;
  std::optional<std::string> display_name;
  std::vector<Depot> depots;
  bool custom = false;
  std::vector<std::string> args;
  std::map<std::string, std::string> env;
  std::optional<std::string> installed_version;
};

}  // namespace

// A Platform travels as one of these words, so a new enumerator needs its own pair here.
template <>
struct records::Codec<Platform> : records::Words<Platform> {
  static constexpr std::string_view name = "Platform";
  static constexpr std::array words = {Word<Platform>{Platform::Windows, "windows"},
                                       Word<Platform>{Platform::Linux, "linux"}, Word<Platform>{Platform::Mac, "mac"}};
};

template <>
struct records::Codec<Depot> : records::Record<Depot> {
  static constexpr std::string_view name = "LibraryDepot";
  // Each entry ties a member pointer to its JSON key. Only id lacks optional(), so it is the one
  // field a depot must supply.
  static constexpr auto fields = std::tuple(
      field<&Depot::id>("id"), field<&Depot::display_name>("display_name").optional(),
      field<&Depot::category>("category").optional(), field<&Depot::default_install>("default_install").optional(),
      field<&Depot::platform>("platform").optional(),
      field<&Depot::install_size_bytes>("install_size_bytes").optional());
};

template <>
struct records::Codec<Game> : records::Record<Game> {
  static constexpr std::string_view name = "LibraryGame";
  // installed_version alone adds omit_if_absent(), which matters here because generate leaves it
  // unset in two games out of three.
  static constexpr auto fields =
      std::tuple(field<&Game::id>("id"), field<&Game::display_name>("display_name").optional(),
                 field<&Game::depots>("depots").optional(), field<&Game::custom>("custom").optional(),
                 field<&Game::args>("args").optional(), field<&Game::env>("env").optional(),
                 field<&Game::installed_version>("installed_version").optional().omit_if_absent());
};

namespace {

// Adds games until a running estimate, not the real text length, reaches the target. Each game
// counts as 1170 bytes, so 10 MiB (10,485,760) gives 8,963 games. Values depend on n and d alone,
// so equal targets build equal records.
std::string generate(std::size_t target) {
  std::vector<Game> games;
  std::size_t approx = 0;
  for (std::size_t n = 0; approx < target; ++n) {
    Game g;
    g.id = fmt::format("game-{:06}", n);
    // The quotes need escaping in JSON and each accented letter takes two UTF-8 bytes, so the
    // reader meets more than plain ASCII.
    g.display_name = fmt::format("Game number {} \"quoted\" \xc3\xa9t\xc3\xa9", n);
    for (int d = 0; d < 4; ++d) {
      Depot dep;
      dep.id = fmt::format("depot-{}-{}", n, d);
      // Depots 0 and 2 get a name, 1 and 3 stay empty, so both states of the optional occur in
      // every game.
      dep.display_name = d % 2 ? std::optional<std::string>{} : std::optional<std::string>(fmt::format("Depot {}", d));
      dep.category = "content";
      dep.default_install = d == 0;
      // The cast relies on the enumerators running from 0 to 2; d = 0 to 3 gives Windows, Linux,
      // Mac, Windows.
      dep.platform = static_cast<Platform>(d % 3);
      // The ull literal makes this 64-bit arithmetic, as d = 3 with n = 5 gives 4,000,000,005, too
      // large for 32 bits.
      dep.install_size_bytes = 1'000'000'000ull * static_cast<unsigned>(d + 1) + n;
      g.depots.push_back(dep);
    }
    g.custom = n % 7 == 0;
    g.args = {"-screen-fullscreen", "0", fmt::format("--slot={}", n)};
    g.env = {{"PATH_EXTRA", "C:\\Games\\Tolmek\\bin"}, {"LEVEL", std::to_string(n % 10)}};
    // Every third game has a version: n = 18 gives "1.1.3".
    if (n % 3 == 0) g.installed_version = fmt::format("1.{}.{}", n % 17, n % 5);
    games.push_back(std::move(g));
    approx += 1170;
  }
  return records::to_text(games, records::Layout::Pretty).value();
}

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main(int argc, char** argv) try {
  std::filesystem::path file;
  if (argc > 1) {
    file = argv[1];
  } else {
    file = std::filesystem::temp_directory_path() / "bench-records.json";
    // The temporary stream closes at the end of this statement, so the file is flushed before it
    // is opened for reading below.
    std::ofstream(file, std::ios::binary) << generate(std::size_t{10} * 1024 * 1024);
  }
  std::ifstream in(file, std::ios::binary);
  // The whole file is in memory before any clock starts, so the timed rounds cover parsing and
  // building the structs, not disk reads.
  std::stringstream ss;
  ss << in.rdbuf();
  const std::string text = ss.str();
  const double mb = static_cast<double>(text.size()) / (1024.0 * 1024.0);

  // Warm-up and check.
  auto first = records::from_text<std::vector<Game>>(text);
  // The parsed result is kept to the end, because both reports take their record count from it.
  if (!first) {
    fmt::print(stderr, "read failed: {}\n", first.error().message());
    return 1;
  }
  const int rounds = 5;
  double best = 1e9;
  for (int k = 0; k < rounds; ++k) {
    auto t0 = std::chrono::steady_clock::now();
    auto games = records::from_text<std::vector<Game>>(text);
    // The clock is read while games is still alive, so freeing the structs is not counted.
    double s = seconds_since(t0);
    if (!games) return 1;
    best = std::min(best, s);
  }
  double ours = mb / best;

  // The same file through Python's json module; the interpreter's start-up is
  // measured separately and taken off.
  auto run = [](const std::string& cmd) {
    auto t0 = std::chrono::steady_clock::now();
    int rc = std::system(cmd.c_str());
    double s = seconds_since(t0);
    return rc == 0 ? s : -1.0;
  };
  double py_best = 1e9;
  double start_best = 1e9;
  for (int k = 0; k < 3; ++k) {
    // Same interpreter, imports and shell as the real run but no parsing, so subtracting it leaves
    // the cost of json.load.
    start_best = std::min(start_best, run("python3 -c 'import json,sys' </dev/null"));
    py_best =
        std::min(py_best, run(fmt::format("python3 -c 'import json,sys; json.load(sys.stdin)' < '{}'", file.string())));
  }
  if (py_best < 0 || start_best < 0) {
    fmt::print("{} records, {:.1f} MB: records {:.1f} MB/s (python3 not available)\n", first->size(), mb, ours);
    return 0;
  }
  // The floor keeps the divisor positive if noise makes start-up look as long as the full run.
  // With 10 MB, 0.25 s in total and 0.05 s of start-up give 50 MB/s.
  double py = mb / std::max(py_best - start_best, 1e-6);
  fmt::print("file: {} ({:.1f} MB, {} records)\n", file.string(), mb, first->size());
  fmt::print("records (typed structs): {:.1f} MB/s\n", ours);
  fmt::print("python3 json.load:       {:.1f} MB/s (start-up {:.3f} s taken off)\n", py, start_best);
  fmt::print("ratio records / python3: {:.2f}\n", ours / py);
  return 0;
} catch (const std::exception& e) {
  std::fprintf(stderr, "bench-records: %s\n", e.what());
  return 1;
}
