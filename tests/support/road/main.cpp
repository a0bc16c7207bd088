// service-road: the service, CDN, self-update feed and chat service of a
// player's whole road, with a game in two versions (1.1.0 reachable from 1.0.0 by patches),
// as one program a browser test starts beside orvane-invoke.
//
// Out, first: {"road":{...}} with the addresses, the game, the published
// facts (declared sizes, patched files with their chunk paths, delta paths)
// and the files the test reads or writes (the game's report and release
// files, each version's tree on disk).
// In, one JSON object a line; each is answered with one line:
//   {"offer":"1.0.0"}   the service offers that version from now on
//                       -> {"offered":V,"cdn_requests":N} (requests seen so far)
//   {"pace_ms":N}       the CDN waits N ms before each answer (0: none, on
//                       every path) -> {"pace_ms":N}
//   {"pace_ms":N,"paths":[P,..]}  the same for those paths only
//   {"record":true}     -> {"record":{"service":[..],"cdn":[..],"unexpected":[..]}}
// A line that cannot be used gets {"error":TEXT}. At the end of the input
// the scratch folder goes (which lets a waiting game end) and the program
// exits 0.
//
// service-road FOLDER makes its scratch folder there (FOLDER must not exist
// yet) instead of a new one under the temporary folder: the game's files
// name it, so a launcher that keeps its install between two runs finds the
// same files published again. --service-port N puts the service on that port
// of 127.0.0.1: a launcher keeps its session for the service's address, so a
// kept session holds only at the same address.
#include <stdlib.h>

#include <charconv>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "road_chat.hpp"
#include "test-support/catalogue.hpp"
#include "test-support/publisher.hpp"
#include "test-support/service_road.hpp"

namespace {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;
using test_support::Bytes;
using test_support::FileTree;

constexpr std::uint32_t chunk = 4096;

// Reports its arguments and what the launcher answers over its pipes (hello,
// then a credential), then runs until the test lets it go: it ends cleanly
// (exit 0) when the release file appears or the scratch folder goes, and
// crashes (exit 3) when the crash file appears.
std::string game_script(const fs::path& report, const fs::path& release, const fs::path& scratch,
                        const fs::path& crash) {
  return fmt::format(R"sh(#!/bin/sh
for a in "$@"; do last=$a; done
fds=${{last#--orvane-launcher-ipc=}}
r=${{fds%,*}}; w=${{fds#*,}}
{{
  echo "args:$*"
  # Reopened by path each time: a fixed fd number could be one of the two.
  out=/proc/$$/fd/$w in=/proc/$$/fd/$r
  echo '{{"jsonrpc":"2.0","id":1,"method":"session/hello"}}' >"$out"
  read -r hello <"$in"; echo "hello:$hello"
  echo '{{"jsonrpc":"2.0","id":2,"method":"session/getToken"}}' >"$out"
  read -r token <"$in"; echo "token:$token"
}} > '{0}.tmp' 2>&1
mv '{0}.tmp' '{0}'
while [ ! -e '{1}' ] && [ ! -e '{3}' ] && [ -d '{2}' ]; do sleep 0.1; done
if [ -e '{3}' ]; then rm -f '{3}'; exit 3; fi
rm -f '{1}'
exit 0
)sh",
                     report.string(), release.string(), scratch.string(), crash.string());
}

std::string line_of(const json& j) { return j.dump(-1, ' ', false, json::error_handler_t::replace); }

void answer(const json& j) { std::cout << line_of(j) << '\n' << std::flush; }

struct Road {
  fs::path scratch;
  test_support::ServiceRoad road;
  road::RoadChat chat{road.account().user_id, road.account().username};
  test_support::Catalogue catalogue{road.cdn(), road.account().game_id, "main", chunk, road.account().depot_id};
  FileTree one, two;

  Road(fs::path dir, int service_port)
      : scratch(std::move(dir)), road(test_support::ServiceRoad::Account{}, service_port) {
    // Enough chunks that a paced CDN shows the progress rising.
    auto trees =
        test_support::road_trees(chunk, game_script(report(), release(), scratch, crash()),
                                 {{"data/levels.pak", test_support::random_bytes(std::size_t{24} * chunk, 5)}});
    one = std::move(trees.one);
    two = std::move(trees.two);

    test_support::Catalogue::Options options;
    options.executable = {"bin/game.sh"};
    options.profile_args = {"--cache=${cache_dir}"};
    options.block_headers = {{"X-Road-Token", "cdn-pass"}};
    catalogue.publish("1.0.0", one, options);
    catalogue.publish("1.1.0", two, options);
    catalogue.patch("1.0.0", "1.1.0", scratch / "rdiff");
    test_support::write_tree(tree("1.0.0"), one);
    test_support::write_tree(tree("1.1.0"), two);
  }

  fs::path report() const { return scratch / "game-report"; }
  fs::path release() const { return scratch / "game-release"; }
  fs::path crash() const { return scratch / "game-crash"; }
  fs::path tree(const std::string& version) const { return scratch / ("tree-" + version); }

  json facts() {
    const auto& a = road.account();
    json versions = json::object();
    for (const std::string v : {"1.0.0", "1.1.0"}) {
      const auto& depot = catalogue.version(v).depots.at(0);
      versions[v] = {{"install_size_bytes", depot.install_size_bytes},
                     {"download_size_bytes", depot.download_size_bytes},
                     {"tree", tree(v).string()}};
    }
    json patched = json::object();
    for (const auto& path : catalogue.patched("1.1.0")) patched[path] = catalogue.chunk_paths("1.1.0", path);
    return {{"service", road.service().base_url()},
            {"cdn", road.cdn().base_url()},
            {"update_feed", road.update_feed()},
            {"chat", chat.base_url()},
            {"game", {{"id", a.game_id}, {"name", a.game_name}, {"user", a.username}, {"child_token", a.child_token}}},
            {"versions", versions},
            {"update",
             {{"from", "1.0.0"}, {"to", "1.1.0"}, {"deltas", catalogue.delta_paths("1.1.0")}, {"patched", patched}}},
            {"report", report().string()},
            {"release", release().string()},
            {"crash", crash().string()}};
  }

  json record() {
    json service = json::array(), cdn = json::array();
    for (const auto& r : road.service().requests()) {
      if (r.method == "POST" && r.path == "/graphql")
        service.push_back("graphql " + test_support::graphql_operation_name(r.body));
      else
        service.push_back(r.method + " " + r.path);
    }
    for (const auto& r : road.cdn().server().requests()) cdn.push_back(r.method + " " + r.path);
    return {{"service", service}, {"cdn", cdn}, {"unexpected", road.unexpected()}};
  }

  json handle(const json& line) {
    if (!line.is_object()) return {{"error", "a line is one JSON object"}};
    if (auto v = line.find("offer"); v != line.end()) {
      if (!v->is_string() || (*v != "1.0.0" && *v != "1.1.0")) return {{"error", "offer names 1.0.0 or 1.1.0"}};
      road.offer(catalogue.version(v->get<std::string>()));
      return {{"offered", *v}, {"cdn_requests", road.cdn().server().request_count()}};
    }
    if (auto v = line.find("pace_ms"); v != line.end()) {
      if (!v->is_number_unsigned()) return {{"error", "pace_ms is a whole number of milliseconds"}};
      test_support::FakeCdn::Reply reply;
      reply.stall = std::chrono::milliseconds(v->get<std::uint64_t>());
      const auto paths = line.find("paths");
      if (paths == line.end()) {
        road.cdn().clear_behaviour();
        if (reply.stall.count() > 0) road.cdn().always("*", reply);
        return {{"pace_ms", *v}};
      }
      if (!paths->is_array()) return {{"error", "paths is a list of CDN paths"}};
      for (const auto& p : *paths) {
        if (!p.is_string()) return {{"error", "paths is a list of CDN paths"}};
        road.cdn().always(p.get<std::string>(), reply);
      }
      return {{"pace_ms", *v}, {"paths", *paths}};
    }
    if (line.contains("record")) return {{"record", record()}};
    return {{"error", "unknown line: " + line_of(line)}};
  }
};

}  // namespace

std::optional<fs::path> make_scratch(const std::optional<std::string>& given) {
  if (given) {
    fs::path folder = fs::absolute(*given);
    std::error_code ec;
    if (!fs::create_directories(folder, ec)) return std::nullopt;
    return folder;
  }
  std::string dir_template = (fs::temp_directory_path() / "orvane-service-road-XXXXXX").string();
  if (!::mkdtemp(dir_template.data())) return std::nullopt;
  return fs::path(dir_template);
}

int main(int argc, char** argv) {
  std::optional<std::string> folder;
  int service_port = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--service-port" && i + 1 < argc) {
      const std::string value = argv[++i];
      const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), service_port);
      if (ec != std::errc{} || end != value.data() + value.size() || service_port < 1 || service_port > 65535) {
        std::cerr << "service-road: --service-port takes a port from 1 to 65535\n";
        return 2;
      }
    } else if (!folder && !arg.starts_with("-")) {
      folder = arg;
    } else {
      std::cerr << "usage: service-road [--service-port N] [FOLDER]\n";
      return 2;
    }
  }
  const auto made = make_scratch(folder);
  if (!made) {
    std::cerr << "service-road: could not make a scratch folder (a FOLDER given must not exist yet)\n";
    return 1;
  }
  const fs::path& scratch = *made;
  int code = 0;
  try {
    Road road(scratch, service_port);
    answer({{"road", road.facts()}});
    for (std::string line; std::getline(std::cin, line);) {
      if (line.empty()) continue;
      json parsed = json::parse(line, nullptr, false);
      answer(parsed.is_discarded() ? json{{"error", "not JSON: " + line}} : road.handle(parsed));
    }
  } catch (const std::exception& e) {
    std::cerr << "service-road: " << e.what() << "\n";
    code = 1;
  }
  std::error_code ec;
  fs::remove_all(scratch, ec);
  return code;
}
